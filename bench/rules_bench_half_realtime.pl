% Switches the benchmark run to half_realtime: consulted after
% config/director.pl, whose working mode is offline.
:- retractall(rule_configuration_dynamic(s_mode, _)),
   assertz(rule_configuration_dynamic(s_mode, half_realtime)).
