% Layout facts for one meeting in one room, written by tools/meeting/build_meeting.py;
% consult after the configuration.
:- encoding(utf8).
:- multifile fixed_visible/3, rule_configuration/6.
:- dynamic fixed_visible/3, rule_configuration/6.

% The meeting and its room; the meeting's events name persons by letter,
% and the speakers were:
layout_meeting('ES2011a', 'table4').
layout_speaker(a, 'FEE041').
layout_speaker(b, 'FEE044').
layout_speaker(c, 'FEE043').
layout_speaker(d, 'FEE042').

% Close view of each seated person: Parent, VirtualId, Ratio, CenterX, CenterY (pixels).
rule_configuration(s_fixed_virtual_cameras, 1, 11, 2, 420, 420).
rule_configuration(s_fixed_virtual_cameras, 1, 12, 2, 860, 410).
rule_configuration(s_fixed_virtual_cameras, 2, 13, 2, 430, 430).
rule_configuration(s_fixed_virtual_cameras, 2, 14, 2, 850, 420).

% How well each seated person is seen in each camera and close view (0 to 1).
fixed_visible(a, 1, 0.599).
fixed_visible(b, 1, 0.606).
fixed_visible(c, 2, 0.600).
fixed_visible(d, 2, 0.607).
fixed_visible(a, 3, 0.444).
fixed_visible(b, 3, 0.712).
fixed_visible(c, 3, 0.712).
fixed_visible(d, 3, 0.444).
fixed_visible(a, 10011, 0.875).
fixed_visible(b, 10012, 0.875).
fixed_visible(c, 20013, 0.875).
fixed_visible(d, 20014, 0.875).
