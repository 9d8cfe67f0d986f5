% A podcast-style switcher, as the built-in rule base can be configured to
% be one: a close camera of its own for every participant and a wide shot;
% the camera of whoever is loud goes on air, but no camera stays on air for
% less than 3 s or for more than 20 s (then the wide shot or another voice
% takes over). Hard cuts, no zooms between views. A second yardstick
% beside config/baseline.pl for the quality benchmark; consult it like
% tuned.pl, followed by the meeting's layout fragment:
%   avdirector -input meeting.xml -output directed.xml -built_in 0 \
%       -prolog config/podcast.pl -prolog meeting.layout.pl
% The participants' cameras are the close views of the layout
% (tools/meeting/build_meeting.py numbers them Parent * 10000 + 11 for a,
% + 12 for b, ...) and the presenter's moving view; the wide shot is
% camera 3.

:- multifile
	rule_configuration/1, rule_configuration/2, rule_configuration/3,
	rule_configuration/4, rule_configuration/5, rule_configuration/6,
	rule_configuration/10, rule_configuration/11,
	rule_configuration_dynamic/2, rule_configuration_dynamic/3,
	fixed_parent_camera/2, fixed_person_translate/2,
	fixed_visible/3, fixed_visibility_regarding_state/4.
:- dynamic
	rule_configuration/1, rule_configuration/2, rule_configuration/3,
	rule_configuration/4, rule_configuration/5, rule_configuration/6,
	rule_configuration/10, rule_configuration/11,
	rule_configuration_dynamic/2, rule_configuration_dynamic/3,
	fixed_parent_camera/2, fixed_person_translate/2,
	fixed_visible/3, fixed_visibility_regarding_state/4.
:- discontiguous
	rule_configuration/1, rule_configuration/2,
	rule_configuration_dynamic/2, rule_configuration_dynamic/3.

rule_configuration_dynamic(s_mode, offline).
rule_configuration(s_random_seed, 4711).
rule_configuration(s_person_visible_window, 520, 520).

rule_configuration_dynamic(s_person_mult, a, 1).
rule_configuration_dynamic(s_person_mult, b, 1).
rule_configuration_dynamic(s_person_mult, c, 1).
rule_configuration_dynamic(s_person_mult, d, 1).
rule_configuration_dynamic(s_person_mult, e, 1).
rule_configuration_dynamic(s_person_mult, f, 1).

% The voice trigger: activity 1 while a person speaks, 0 otherwise.
rule_configuration(square_speaking).

% The camera that shows the loud persons best: one speaker's own close
% view, the wide shot when people on both sides talk.
rule_configuration(c_person_activity).

% Cameras 1 and 2 are no participant's own camera (a pair of the table,
% the screen of a seminar): they are scored as seeing nobody. The rule base
% takes the first fixed_visible/3 fact of a person and camera, so these,
% consulted before the layout fragment, win over the fragment's.
fixed_visible(P, C, 0) :- member(P, [a, b, c, d, e, f]), member(C, [1, 2]).

% In silence every participant's camera and the wide shot score the same
% small amount, the wide shot a hair more: the picture goes wide once the
% shot on air has had its 3 s, and the 20 s limit cuts between them.
rule_configuration_dynamic(c_const, 3, 0.0041).
rule_configuration_dynamic(c_const, 10011, 0.004).
rule_configuration_dynamic(c_const, 10012, 0.004).
rule_configuration_dynamic(c_const, 20013, 0.004).
rule_configuration_dynamic(c_const, 20014, 0.004).
rule_configuration_dynamic(c_const, 30012, 0.004).
rule_configuration_dynamic(c_const, 30013, 0.004).
rule_configuration_dynamic(c_const, 30014, 0.004).
rule_configuration_dynamic(c_const, 30015, 0.004).
rule_configuration_dynamic(c_const, 30016, 0.004).
rule_configuration_dynamic(c_const, 10200, 0.004).

% At least 3 s on a camera: no other camera counts before, any counts
% fully soon after.
rule_configuration(c_anti_quick, 3000, 3200).

% At most 20 s on a camera: then it counts nearly nothing, so the next best
% camera takes over.
rule_configuration(c_anti_lazy, 20000, 20200).

% The presenter of a seminar gets a moving close view (as in tuned.pl).
rule_configuration(s_moving_virtual_cameras, 2, 0, 0.3, 1, 1, 1000, 1000, 1000, 0.00005, 1).

% Views are shown as plain zooms of their camera, cut hard.
rule_configuration(o_virtual_cameras_simple).
