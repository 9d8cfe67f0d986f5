% Configuration of the built-in director rule base (-built_in 0).
% Consult it with -prolog config/director.pl. Every key the rule base reads is
% defined here, each with what it does and its unit; a key left empty is unused.

% ---- Import, working mode and persons ----

% Every configuration predicate exists, even with no facts, so that a rule
% whose key is absent simply does not apply; the keys of one arity may stand
% in several sections below. Multifile, so that a layout or a user's file
% consulted after this one adds facts instead of replacing these.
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
	rule_configuration/1, rule_configuration/2, rule_configuration/3,
	rule_configuration/4, rule_configuration/5, rule_configuration/6,
	rule_configuration/10, rule_configuration/11,
	rule_configuration_dynamic/2, rule_configuration_dynamic/3,
	fixed_parent_camera/2, fixed_person_translate/2,
	fixed_visible/3, fixed_visibility_regarding_state/4.

% s_mode: what is computed once at start and what at every step.
%   offline: everything precomputed over the whole meeting (recordings);
%   half_realtime: person activity per step, the rest precomputed;
%   realtime: everything per step, the document's observations dropped.
%   With no s_mode nothing is precomputed and no activity is computed.
rule_configuration_dynamic(s_mode, offline).

% setup: (Name, Value) pairs of the "Setup" event, in clause order; with none
% there is no set-up event. Example:
%   rule_configuration(setup, composer, basic).

% s_random_seed: seed (integer) of the random choice between equal cameras;
% without it a fixed built-in seed is used, so runs are repeatable anyway.
rule_configuration(s_random_seed, 4711).

% fixed_person_translate(Name, Person): the person atom used for a name in
% speaking and movement events (names arrive lower-cased). Persons are single
% letters a to f so that they can have a moving camera; a is the presenter
% tracked by the teacher observations. Example:
%   fixed_person_translate(anna, b).

% s_person_mult: factor (0 to 1 and more) applied to a person's best rule
% value; a person without one gets no activity, and the activity pass over
% the persons stops at the first such person.
rule_configuration_dynamic(s_person_mult, a, 1).
rule_configuration_dynamic(s_person_mult, b, 1).
rule_configuration_dynamic(s_person_mult, c, 1).
rule_configuration_dynamic(s_person_mult, d, 1).
rule_configuration_dynamic(s_person_mult, e, 1).
rule_configuration_dynamic(s_person_mult, f, 1).

% s_person_visible_window(Past, Future): ms before and after the grid point
% over which head centres are averaged to judge visibility in a camera.
rule_configuration(s_person_visible_window, 520, 520).

% p_const(Person, Value): a constant activity (0 to 1) of a person. Example:
%   rule_configuration_dynamic(p_const, a, 0.1).

% Speaking rules; Scale and the windows are in ms, values 0 to 1.
% p_past_speaking_exp(Scale): rises with the speaking time, 0.99 at Scale.
%   rule_configuration(p_past_speaking_exp, 3000).
% p_past_speaking_inv_exp(Scale): falls with the speaking time, 0.01 at Scale.
%   rule_configuration(p_past_speaking_inv_exp, 3000).
% p_past_speaking_cos(Scale): cosine rise from 0 to 1 over Scale.
%   rule_configuration(p_past_speaking_cos, 3000).
% p_future_speaking_exp(Window): rises as a start of speaking draws near,
% from Window ahead.
%   rule_configuration(p_future_speaking_exp, 1000).
% p_future_speaking_cos(Window): the same with a cosine rise.
%   rule_configuration(p_future_speaking_cos, 1000).
% p_future_past_speaking_exp(Future, Past): one rise from Future before the
% start of speaking to 0.99 after Past of speaking.
rule_configuration(p_future_past_speaking_exp, 1000, 4000).
% square_speaking: 1 while the person speaks.
%   rule_configuration(square_speaking).

% Moving rules, per camera that is its own parent: R is the sum of the
% person's head (hand) moves in pixels over the window divided by the window,
% in pixels per ms; R below Min does not count, the value rises from 0 at Min
% to 1 at Max (Min and Max must differ).
% p_past_head_moving(Window, Min, Max), p_future_head_moving(Window, Min, Max)
%   rule_configuration(p_past_head_moving, 2000, 0.02, 0.2).
% p_future_past_head_moving(Past, Future, Min, Max)
rule_configuration(p_future_past_head_moving, 1000, 1000, 0.02, 0.2).
% p_past_hand_moving, p_future_hand_moving, p_future_past_hand_moving: the
% same with the hand moves.
%   rule_configuration(p_future_past_hand_moving, 1000, 1000, 0.05, 0.5).

% fixed_visible(Person, Camera, Visibility): a visibility (0 to 1) known in
% advance, used instead of the head positions. Example:
%   fixed_visible(b, 2, 0.8).
% fixed_visibility_regarding_state(Camera, Persons, States, Multiplier):
% corrects a fixed visibility in Camera by the movement state of the person
% (sit, off_camera, take_notes, stand_whiteboard, stand_screen, other, move);
% the result is kept within 0 to 1. Example:
%   fixed_visibility_regarding_state(2, [b, c], [stand_whiteboard], 0.5).

% ---- Cameras: scoring and choice ----
% A camera's score is the sum of the additive rules below that apply to it,
% times the product of the multiplicative ones; the highest positive score
% goes on air, and among equal scores the camera already on air stays.
% Durations D are the time in ms the current camera has been on air.

% Additive rules.
% c_person_activity: the persons' activity (0 to 1) times their visibility in
% the camera, summed and divided by the number of persons.
rule_configuration(c_person_activity).
% c_initial_random_camera: 1 for every non-empty camera until the first
% answer, so that the first grid point has a picture.
rule_configuration(c_initial_random_camera).
% c_random_camera: 1 for every non-empty camera at every step (a flat base).
%   rule_configuration(c_random_camera).
% c_anti_swap(Min): 1 for the camera on air while D < Min ms.
%   rule_configuration(c_anti_swap, 2000).
% c_const(Camera, Value): a constant addend of one camera (-1 is the empty
% picture). Example:
%   rule_configuration_dynamic(c_const, 1, 0.05).
% c_const_model(Camera, Value, State): the same only in one model state
% (undefined, intro, presentation, finish). Example:
%   rule_configuration(c_const_model, 3, 0.2, finish).
% c_intro_physical: in the intro state 2 * (1 - activity) for a physical
% camera not shown yet, and a factor 0 for one already shown, so that the
% intro shows every camera once.
rule_configuration(c_intro_physical).
% c_past_slide_exp(Window), c_future_slide_exp(Window): for a silverscreen
% camera, up to 0.99 right after (before) a slide change of its parent, fading
% to 0 at Window ms after (before) it.
rule_configuration(c_past_slide_exp, 3000).
rule_configuration(c_future_slide_exp, 1000).
% Summaries: only the empty picture -1 scores; M is the mean activity (0 to
% 1) and the thresholds Threshold are 0 to 1 (summarization_step/3 tries
% others).
% c_summarization1(Threshold): (1 - M) * Threshold.
%   rule_configuration(c_summarization1, 0.5).
% c_summarization2(Threshold): 1 while M < Threshold.
%   rule_configuration(c_summarization2, 0.1).
% c_summarization3(Threshold): (1 - |M - M one step before|) * Threshold.
%   rule_configuration(c_summarization3, 0.5).
% c_summarization4: 100 while no person has any activity (sum exactly 0).
%   rule_configuration(c_summarization4).

% Multiplicative rules.
% c_anti_quick(Min, Max): leaving the camera on air is forbidden (factor 0)
% for Min ms, then becomes almost free (near 1) by Max ms; Min < Max.
rule_configuration(c_anti_quick, 2000, 6000).
% c_anti_lazy(Min, Max): staying is free (1) for Min ms, then fades to a
% floor of 0.00001 by Max ms; Min < Max.
rule_configuration(c_anti_lazy, 10000, 40000).
% c_virtual_parent_anti_lazy: the parent of the virtual camera on air ages as
% c_anti_lazy ages that camera (needs c_anti_lazy).
rule_configuration(c_virtual_parent_anti_lazy).
% c_virtual_supress_first: no virtual camera as the very first picture.
rule_configuration(c_virtual_supress_first).
% c_virtual_supress_same_parent: no cut between two virtual cameras of one
% parent.
rule_configuration(c_virtual_supress_same_parent).
% c_virtual_supress_other_parent: a virtual camera only after its own parent,
% or to return to the camera shown before the current one.
rule_configuration(c_virtual_supress_other_parent).
% c_virtual_supress_parent(Parent): no virtual cameras of Parent, one fact per
% parent. Example:
%   rule_configuration(c_virtual_supress_parent, 4).
% c_intro_virtual_supress, c_finish_virtual_supress: no virtual cameras in the
% intro (finish) state.
rule_configuration(c_intro_virtual_supress).
rule_configuration(c_finish_virtual_supress).
% c_summarization_supress: no empty picture as the very first picture.
%   rule_configuration(c_summarization_supress).

% ---- Virtual cameras and model states ----
% A virtual camera is a view Ratio times smaller than its parent camera's
% picture, numbered Parent * 10000 + VirtualId: 200 to 205 are the moving
% cameras of the persons a to f, 400 the silverscreen camera. The views of
% a camera 0 are numbered by their VirtualId alone (11, 400, ...); where such
% a number is also a physical camera's, it names the physical camera, so give
% camera 0's views ids that no source has. A source without a picture size
% (no Width and Height) has no views.

% s_fixed_virtual_cameras(Parent, VirtualId, Ratio, CenterX, CenterY): one
% fixed view, centred at (CenterX, CenterY) in parent pixels; VirtualId from
% 0 to 9999 but outside 200-299 and 400-499; Ratio above 0. Room-specific.
% Example:
%   rule_configuration(s_fixed_virtual_cameras, 1, 1, 2, 180, 288).
% s_moving_virtual_cameras(Ratio, unused, Shift, SizeX, SizeY, Past, Future,
% Lag, Threshold, Weight): views that follow each person's head on every
% physical camera. Ratio (above 0) as above; Shift moves the view centre
% below the top of the head, in half view heights; SizeX, SizeY crop the view
% (fractions, 1 = no crop); Past and Future: ms over which head positions are
% averaged; Lag: ms ahead the view looks, and it moves step / Lag of the way
% per step (above 0); Threshold: head movement between now and Lag ahead, in
% picture fractions per ms, below which the view stays; Weight: weight of
% horizontal against vertical movement.
rule_configuration(s_moving_virtual_cameras, 2, 0, 0.5, 1, 1, 1000, 1000, 1000, 0.00001, 2).
% s_silverscreen_virtual_cameras(AspectRatio): a view of the projection
% screen on every camera that sees one, perspective-corrected to AspectRatio
% (width / height).
rule_configuration(s_silverscreen_virtual_cameras, 1.3333).

% Model states: undefined, then intro, presentation and finish, one step at a
% time and only forwards.
% m_undefined_intro: intro from the first step.
rule_configuration(m_undefined_intro).
% m_intro_presentation: presentation once every physical camera has been on
% air; m_intro_presentation(Delay): at the latest Delay ms after the start.
rule_configuration(m_intro_presentation).
rule_configuration(m_intro_presentation, 60000).
% m_presentation_finish(Remaining): finish when Remaining ms are left.
rule_configuration(m_presentation_finish, 10000).

% s_garbage_collector(Window): facts older than Window ms (outputs, slides,
% heads, head and hand moves) are removed at every step; the latest output
% and slide stay. Window must cover the longest past window of the rules
% above. Leave it out for evaluation runs (run/0 and the reports), which read
% the whole history.
rule_configuration(s_garbage_collector, 60000).

% ---- Output effects ----
% The effect pairs sent with the chosen camera. Rules without a fact here
% stay off. Durations are milliseconds of the time grid.

% Fade between the empty picture (-1) and the previous camera, sent in the
% lower-case names (camera, effect1 = fade, fadepercent, ...): Duration ms.
% Off: the presentation fades below cover the empty picture.
% rule_configuration(o_summarization_fadeX, 1000).

% Animated zoom when cutting between a camera and one of its virtual cameras
% (zoom in, zoom out) and between two virtual cameras of one parent (pan):
% Duration ms of the transition with a cosine ease, ZoomSwitch (1 on, 0 off),
% PanSwitch (1 on, 0 off). A settled virtual camera is sent as a plain zoom.
rule_configuration(o_virtual_cameras_zooming_moving, 1000, 1, 1).

% A virtual camera without perspective as zoom of its parent (ZoomVCS1) and,
% for the moving cameras that have a crop size, a crop (CropVCS2). Used where
% no transition above applies, such as the very first picture.
rule_configuration(o_virtual_cameras_simple).

% When the picture leaves the overview camera 3, keep camera 3 as a
% picture-in-picture on the side where nobody sits, mirrored when the new
% camera looks from that side. Room-specific: off by default.
% rule_configuration(o_pip_in_third_camera).

% Presentation framed over the projection screen: silverscreen camera B,
% then centre x, centre y, ratio x, ratio y (fractions of the picture) of the
% screen picture (PIPPBC6) and of the speaker picture (PIPPBC7). Needs a
% silverscreen camera; off by default. Example:
% rule_configuration(o_pip_background_camera, 20400, 0.3, 0.5, 0.55, 0.55, 0.8, 0.7, 0.35, 0.35).

% A silverscreen camera as a perspective-corrected view of its parent.
rule_configuration(o_perspective_cameras_simple).

% Logos laid over the picture in the presentation state, one fact each, in
% order: logo camera (source number), centre x, centre y, ratio x, ratio y
% (fractions of the picture). None by default. Example:
% rule_configuration(o_logo, 9, 0.92, 0.08, 0.12, 0.12).

% Fade out over Duration ms (Fade1, colour 0x00ffffff, with the sound) when
% the director cuts to the empty picture in the presentation state; the last
% picture stays while it fades.
rule_configuration(o_summarization_fade_out, 1000).

% Fade back in over Duration ms from the first picture after the empty one.
rule_configuration(o_summarization_fade_in, 1000).
