% The plain "cut to whoever speaks" director, what a voice-activated switcher
% does: the physical camera that shows the speaking persons best goes on air
% the moment they speak, with no hold time and no close views; in silence the
% picture stays. The yardstick the quality benchmark holds config/tuned.pl
% against. Consult it like tuned.pl, followed by the meeting's layout
% fragment.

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

% Activity 1 while a person speaks, 0 otherwise: the voice trigger.
rule_configuration(square_speaking).

% The camera that shows the speakers best.
rule_configuration(c_person_activity).

% Physical cameras only: the layout's close views (and the moving and screen
% views) never go on air.
rule_configuration(c_virtual_supress_parent, 1).
rule_configuration(c_virtual_supress_parent, 2).
rule_configuration(c_virtual_supress_parent, 3).
rule_configuration(c_virtual_supress_parent, 4).
