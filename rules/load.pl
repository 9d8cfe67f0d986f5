% The built-in rule base as avdirector loads it, for swipl sessions, the
% benchmarks and the tools. Consulting this file loads the rule files that
% files.txt beside it names, in its order, and asserts every clause as it
% reads it, so that every predicate is dynamic as in a run; arithmetic is
% compiled into the clauses (the optimise flag) as the program does.
%
%   swipl rules/load.pl config/director.pl
%
% Clauses are read in module user, with its syntax flags, as the program
% reads its built-in text; the loader's own predicates stay in this module.

:- module(rule_base_loader, [load_rule_base/1]).

%! load_rule_base(+Dir) is det.
%
%  Asserts in module user the clauses of the rule files that Dir/files.txt
%  names. A missing file or a clause that does not parse raises.
load_rule_base(Dir) :-
    rule_files(Dir, Files),
    set_prolog_flag(optimise, true),
    setup_call_cleanup(true,
                       forall(member(File, Files), assert_rule_file(File)),
                       set_prolog_flag(optimise, false)).

%! rule_files(+Dir, -Files) is det.
%
%  The paths of the rule files in the order of Dir/files.txt: one name a
%  line; empty lines and those that start with '#' say nothing.
rule_files(Dir, Files) :-
    directory_file_path(Dir, 'files.txt', List),
    read_file_to_string(List, Text, []),
    split_string(Text, "\n", " \t\r", Lines),
    findall(File,
            ( member(Line, Lines),
              Line \== "",
              \+ sub_string(Line, 0, _, _, "#"),
              directory_file_path(Dir, Line, File)
            ),
            Files).

assert_rule_file(File) :-
    setup_call_cleanup(open(File, read, In, [encoding(utf8)]),
                       assert_terms(In),
                       close(In)).

assert_terms(In) :-
    read_term(In, Term, [module(user)]),
    (   Term == end_of_file
    ->  true
    ;   assertz(user:Term),
        assert_terms(In)
    ).

:- prolog_load_context(directory, Dir),
   load_rule_base(Dir).
