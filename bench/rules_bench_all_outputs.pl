% Switches on the output rules that config/director.pl leaves off, so that a
% benchmark step runs all ten: the fade to and from the empty picture, camera
% 3 kept as picture-in-picture, the presentation over the projection screen
% (the silverscreen view 20400 of camera 2) and two logos.
%
%   AV_EXTRA=bench/rules_bench_all_outputs.pl bench/rules_bench.sh build 60

:- multifile rule_configuration/1, rule_configuration/2, rule_configuration/6,
   rule_configuration/10.
:- dynamic rule_configuration/1, rule_configuration/2, rule_configuration/6,
   rule_configuration/10.

rule_configuration(o_summarization_fadeX, 1000).
rule_configuration(o_pip_in_third_camera).
rule_configuration(o_pip_background_camera, 20400, 0.3, 0.5, 0.55, 0.55, 0.8, 0.7, 0.35, 0.35).
rule_configuration(o_logo, 9, 0.92, 0.08, 0.12, 0.12).
rule_configuration(o_logo, 10, 0.08, 0.08, 0.12, 0.12).
