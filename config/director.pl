% Configuration of the built-in director rule base (-built_in 0).
% Consult it with -prolog config/director.pl. Every key the rule base reads is
% defined here, each with what it does and its unit; a key left empty is unused.

% ---- Import, working mode and persons ----

% ---- Cameras: scoring and choice ----

% ---- Virtual cameras and model states ----

% ---- Output effects ----
