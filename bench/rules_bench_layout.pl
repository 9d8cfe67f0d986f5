% Room layout of the benchmark meeting (bench/rules_gen_meeting.py), consulted
% after config/director.pl: close views of the listeners as fixed virtual
% cameras and how visible each listener is in each camera. The presenter a
% has no fixed visibility; the heads made from the tracker decide.
:- multifile rule_configuration/6, fixed_visible/3,
   fixed_visibility_regarding_state/4.
:- dynamic rule_configuration/6, fixed_visible/3,
   fixed_visibility_regarding_state/4.

% Close views: b and c on camera 3, d on camera 4.
rule_configuration(s_fixed_virtual_cameras, 3, 11, 2, 180, 288).
rule_configuration(s_fixed_virtual_cameras, 3, 12, 2, 540, 288).
rule_configuration(s_fixed_virtual_cameras, 4, 11, 2, 360, 288).

fixed_visible(b, 3, 0.8).
fixed_visible(c, 3, 0.8).
fixed_visible(d, 4, 0.9).
fixed_visible(b, 30011, 1).
fixed_visible(c, 30012, 1).
fixed_visible(d, 40011, 1).
fixed_visible(b, 1, 0.3).
fixed_visible(c, 1, 0.3).
fixed_visible(d, 1, 0.3).

% Camera 4 sees the presenter's seat; at the screen the presenter is only
% half as visible in it.
fixed_visible(a, 4, 0.6).
fixed_visibility_regarding_state(4, [a], [stand_screen], 0.5).
