% Configuration of the built-in director rule base, tuned for meetings round
% a table and seminars (the layouts of config/layouts/). Consult it first,
% then the layout fragment that tools/meeting/build_meeting.py writes for a
% meeting (visibilities and close views):
%   avdirector -input meeting.xml -output directed.xml -built_in 0 \
%       -prolog config/tuned.pl -prolog meeting.layout.pl
% What it aims at, as a human director would: show who speaks, in a close
% view; cut on turns, not on every backchannel; no shot under about 2 s and
% none over about 30 s unless one person holds the floor; the overview when
% several talk at once or nobody does; the screen around slide changes;
% smooth zooms. Times are milliseconds; scores and visibilities 0 to 1.

:- multifile
	rule_configuration/1, rule_configuration/2, rule_configuration/3,
	rule_configuration/4, rule_configuration/5, rule_configuration/6,
	rule_configuration/10, rule_configuration/11,
	rule_configuration_dynamic/2, rule_configuration_dynamic/3,
	fixed_parent_camera/2, fixed_person_translate/2,
	fixed_visible/3, fixed_visibility_regarding_state/4,
	layout_presenter/1.
:- dynamic
	rule_configuration/1, rule_configuration/2, rule_configuration/3,
	rule_configuration/4, rule_configuration/5, rule_configuration/6,
	rule_configuration/10, rule_configuration/11,
	rule_configuration_dynamic/2, rule_configuration_dynamic/3,
	fixed_parent_camera/2, fixed_person_translate/2,
	fixed_visible/3, fixed_visibility_regarding_state/4,
	layout_presenter/1.
:- discontiguous
	rule_configuration/1, rule_configuration/2, rule_configuration/3,
	rule_configuration/4, rule_configuration/5, rule_configuration/6,
	rule_configuration/10, rule_configuration/11,
	rule_configuration_dynamic/2, rule_configuration_dynamic/3.

% The editor's rules (config/editor.pl): in a recording it plans the whole
% cut from who speaks when; live it follows the speaker. Where it plans, the
% hold rules below give way to its plan (they ask editor_plans).
:- ensure_loaded(editor).

% ---- Working mode and persons ----

% A recording: everything is known in advance, so it is computed once at
% the start, which is also the fastest mode.
rule_configuration_dynamic(s_mode, offline).

% Repeatable runs: the choice between equal cameras is seeded.
rule_configuration(s_random_seed, 4711).

% Every person counts the same.
rule_configuration_dynamic(s_person_mult, a, 1).
rule_configuration_dynamic(s_person_mult, b, 1).
rule_configuration_dynamic(s_person_mult, c, 1).
rule_configuration_dynamic(s_person_mult, d, 1).
rule_configuration_dynamic(s_person_mult, e, 1).
rule_configuration_dynamic(s_person_mult, f, 1).
rule_configuration_dynamic(s_person_mult, g, 1).
rule_configuration_dynamic(s_person_mult, h, 1).
rule_configuration_dynamic(s_person_mult, i, 1).
rule_configuration_dynamic(s_person_mult, j, 1).

% Head positions (the seminar's presenter) are averaged over half a second
% each way, so a visibility does not flicker with every observation.
rule_configuration(s_person_visible_window, 520, 520).

% Activity of a speaker, one smooth curve over a turn: from 1 s before the
% person starts (0 there) through 0.48 at the start to 0.99 after 6 s of
% speaking. A backchannel stays low and loses against the person who holds
% the floor; a new turn wins as soon as the previous speaker stops, and a
% short pause does not drop the activity to 0 right before the person goes on.
rule_configuration(p_future_past_speaking_exp, 1000, 6000).

% ---- Cameras ----

% The main score: speakers' activity times how well the camera shows them,
% summed over the persons. A close view shows one speaker best; the pair
% camera wins when both of its persons speak; the overview when speakers
% sit on different sides.
rule_configuration(c_person_activity).

% A small equal score for every camera and close view, so that in a pause
% (no activity anywhere) the camera on air stays: the others are held back
% by the quick rule below. The overview has a hair more, so that when the
% silence lasts (the shot is some 21 s old) it is the one that takes over.
% Close views are numbered by the meeting builder: Parent * 10000 + 11 for
% person a, + 12 for b, and so on; 10200 follows the presenter, 20400 is
% the projection screen.
rule_configuration_dynamic(c_const, 1, 0.004).
rule_configuration_dynamic(c_const, 2, 0.004).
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
rule_configuration_dynamic(c_const, 30017, 0.004).
rule_configuration_dynamic(c_const, 30018, 0.004).
rule_configuration_dynamic(c_const, 30019, 0.004).
rule_configuration_dynamic(c_const, 30020, 0.004).
rule_configuration_dynamic(c_const, 10200, 0.004).
rule_configuration_dynamic(c_const, 20400, 0.004).

% No cut within 2 s of the last one; after that a cut becomes cheap slowly
% (other pictures count a tenth at 5 s into the shot, a quarter at 7 s, half
% at 11 s, nearly all by 30 s), so only a clearly better picture takes over
% from the one on air: a new turn does, a quick exchange of remarks mostly
% does not.
rule_configuration(c_anti_quick, 2000, 60000) :-
	\+ editor_plans.

% Staying is free for 20 s, then the camera on air loses its score (to a
% quarter by 30 s, a tenth by 34 s), so long shots end; for one person
% holding the floor the picture goes to another view of that person (the
% overview) and back.
rule_configuration(c_anti_lazy, 20000, 60000) :-
	\+ editor_plans.

% The parent of the view on air ages with it, so a long close view is not
% relieved by the same person's pair camera alone.
rule_configuration(c_virtual_parent_anti_lazy).

% The very first picture is a physical camera.
rule_configuration(c_virtual_supress_first) :-
	\+ editor_plans.

% Slides: the screen camera (silverscreen view) before and after a change.
rule_configuration(c_past_slide_exp, 6000).
rule_configuration(c_future_slide_exp, 1500).

% ---- Virtual cameras and model states ----

% The silverscreen cameras get corrected to a 4:3 slide.
rule_configuration(s_silverscreen_virtual_cameras, 1.3333).

% A presenter followed by a moving view (the seminar): ratio 2, view centre
% 0.3 half-heights below the head, crop 1 x 1 (none); head positions over
% 1 s back and 1 s ahead; the view moves with a lag of 1 s; a threshold of
% 0.00005 per ms keeps it still for small sways; horizontal moves weigh 1.
rule_configuration(s_moving_virtual_cameras, 2, 0, 0.3, 1, 1, 1000, 1000, 1000, 0.00005, 1).

% States: intro at once, the presentation after 20 s, the finish in the
% last 10 s.
rule_configuration(m_undefined_intro).
rule_configuration(m_intro_presentation, 20000).
rule_configuration(m_presentation_finish, 10000).

% Facts older than 60 s are dropped; the longest window above is 6 s.
rule_configuration(s_garbage_collector, 60000).

% ---- Output effects ----

% A change between a camera and its close view, or between two close views
% of one camera, is a straight cut (ZoomSwitch 0, PanSwitch 0): an animated
% zoom in and out reads as the picture breathing, a pan as a glimpse of
% whoever it passes. Set a switch to 1 for a 0.8 s move with a cosine ease.
rule_configuration(o_virtual_cameras_zooming_moving, 800, 0, 0).

% A pan, where PanSwitch asks for one, is a straight cut instead when it
% would sweep across another person's close view of the same camera.
rule_configuration(o_pan_no_sweep).

% A close view shown without transition (the first picture) as a zoom.
rule_configuration(o_virtual_cameras_simple).

% The screen view as a perspective-corrected picture.
rule_configuration(o_perspective_cameras_simple).

% ---- The editor (config/editor.pl) ----

% The editor takes part.
rule_configuration(e_edit_plan).

% Shots: at least 1.5 s; one longer than 29 s costs the long-shot price
% below (so a long turn gets a cutaway); live, a close view held 29 s gets
% a 3 s cutaway.
rule_configuration(e_shots, 1500, 29000, 3000).

% Silence: 4.5 s or more without speech goes to the overview 0.3 s after
% it starts (the opening at once); a lone remark under 1.5 s in it (no
% other speech for 4.5 s around it) breaks no silence.
rule_configuration(e_silence, 4500, 300, 1500).

% Pace: at most 5.95 cuts per minute; the quiet count up to twice as much
% at first.
rule_configuration(e_pace, 5.95, 2).

% What a shot earns for each millisecond: a speaker seen 1, in their own
% close view 1 more; the overview while one person speaks 0.3 less; the
% overview in a silence 1; the screen around a slide change 3 (the last
% two times the largest weight of a person).
rule_configuration(e_earn, 1, 1, 0.3, 1, 3).

% Prices: a shot over 29 s costs at most what 45 s of a speaker seen earn
% (the balance rounds start there and lower it, see e_long); a close
% view cut to in a silence is never made; the price of a cut is searched
% from 3000 (a cut is worth 1.5 s of a speaker in their close view at
% least) up to 400000, and past it while the pace needs more; cuts may
% also come on a 1 s grid inside long stretches.
rule_configuration(e_prices, 45000, 1.0e9, 400000, 1000, 3000).

% Balance: up to 12 rounds, raising by 1.3 the weights of every person who
% speaks 5 % of the meeting or more and is seen less than 92 % or in their
% own close view less than 78 % of their speech. In a room with a presenter
% (the layout fragment says who) see below.
rule_configuration(e_balance, 12, 1.3, 92, 78, 0.05) :-
	\+ layout_presenter(_).

% Long shots: while fewer than 2.5 % of the shots are longer than the
% longest shot, each round halves their price (down to 3000, what 1.5 s of
% a speaker in their close view earns); past 4 % it doubles again, and a
% round past 4 % is kept only when every round is. A monologue held whole
% saves the two cuts of a cutaway for a remark.
rule_configuration(e_long, 2.5, 4, 2, 3000).

% The rounds run a second time from a least price of 2000 (a cut and a long
% shot); the plan keeps the run that ends nearer the balance. Which start
% does better differs from meeting to meeting; the second run doubles the
% time of the plan.
rule_configuration(e_restart, 2000).

% Aims of a cut as a whole, in percent: the speaker seen 97.5, in a close
% view 86, the overview while one person speaks 9 at most; the balance
% rounds keep the cut that falls shortest of these and of the balance.
rule_configuration(e_aims, 97.5, 86, 9) :-
	\+ layout_presenter(_).

% A room with a presenter (the seminar): the audience is seen in one
% camera, its members only in that camera's digital close views, and the
% questions from the floor and the presenter's answers come in quick
% exchanges of short remarks, which only the overview shows both sides of.
% There the aim is the speaker seen: the rounds raise the weight of every
% person seen less than 95 % of their speech, and neither the balance nor
% the aims ask for the close view or keep the overview short. The plan
% still earns more for a close view, so a presenter's talk and a long
% question are shown close.
rule_configuration(e_balance, 12, 1.3, 95, 0, 0.05) :-
	layout_presenter(_).
rule_configuration(e_aims, 97.5, 0, 100) :-
	layout_presenter(_).

% While several speak, a view earns 0.1 more for each of them it shows
% beyond the first.
rule_configuration(e_overlap, 0.1).

% Before the first words the overview earns 3 (times the largest weight of
% a person): the meeting opens on it.
rule_configuration(e_opening, 3).

% A slide change: the screen from 1 s before it to 5 s after, unless
% somebody besides the presenter speaks then (a question from the floor).
rule_configuration(e_slides, 1000, 5000).

% Live (half_realtime): a person who has spoken for 0.7 s goes on air once
% the shot on air has stood for 2 s; nobody for 2.5 s: the overview.
rule_configuration(e_follow, 700, 2500, 2000).
