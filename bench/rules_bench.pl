% Runs the built-in rule base over a meeting as the program does (init, then
% main_step at every grid point below the end) and reports the run's speed.
%
%   swipl bench/rules_bench.pl -- Facts Mode [profile]
%
% Facts: the meeting as exported facts (bench/rules_gen_meeting.py --facts);
% Mode: offline, half_realtime or realtime. The rule files are loaded as the
% program loads its built-in text (rules/load.pl), then
% config/director.pl and bench/rules_bench_layout.pl. With profile, the
% steps run under the engine's profiler and the top predicates are printed.
% AV_RULES names another rules directory (with its load.pl and files.txt),
% for comparing two versions of the rule files in turns; AV_EXTRA a Prolog file consulted after the layout (to
% switch a rule off, say).

:- initialization(main, main).

:- prolog_load_context(directory, Dir), asserta(bench_dir(Dir)).

main :-
    current_prolog_flag(argv, Argv),
    (   Argv = [Facts, ModeText|Rest]
    ->  atom_string(Mode, ModeText)
    ;   format(user_error, "usage: swipl bench/rules_bench.pl -- Facts Mode [profile]~n", []),
        halt(2)
    ),
    bench_dir(Dir),
    (getenv('AV_RULES', Rules) -> true ; atom_concat(Dir, '/../rules', Rules)),
    directory_file_path(Rules, 'load.pl', Loader),
    consult(Loader),
    atom_concat(Dir, '/../config/director.pl', Config),
    atom_concat(Dir, '/rules_bench_layout.pl', Layout),
    consult(Config),
    consult(Layout),
    (   getenv('AV_EXTRA', Extra) -> consult(Extra) ; true ),
    retractall(rule_configuration_dynamic(s_mode, _)),
    assertz(rule_configuration_dynamic(s_mode, Mode)),
    assert_facts(Facts),
    bench(Mode, Rest).

% The host asserts the exported facts one by one, so they are dynamic.
assert_facts(File) :-
    setup_call_cleanup(open(File, read, In),
                       assert_terms(In),
                       close(In)).

assert_terms(In) :-
    read_term(In, Term, []),
    (   Term == end_of_file
    ->  true
    ;   assertz(Term),
        assert_terms(In)
    ).

bench(Mode, Rest) :-
    open_null_stream(Null),
    current_output(Out),
    get_time(T0),
    statistics(cputime, C0),
    statistics(inferences, I0),
    with_output(Null, Out, init),
    get_time(T1),
    statistics(cputime, C1),
    statistics(inferences, I1),
    begin(Begin), end(End), step(Step),
    (   Rest = [profile|_]
    ->  profile(with_output(Null, Out, steps(Begin, End, Step, _, 0, _)), [cumulative(true), top(45)]),
        halt(0)
    ;   true
    ),
    with_output(Null, Out, steps(Begin, End, Step, Times, 0, Answers)),
    get_time(T2),
    statistics(cputime, C2),
    statistics(inferences, I2),
    InitInferences is I1 - I0,
    StepInferences is (I2 - I1) / max(1, (End - Begin) // Step),
    CpuInit is C1 - C0,
    CpuRun is C2 - C0,
    Init is T1 - T0,
    Run is T2 - T0,
    Meeting is (End - Begin) / 1000,
    length(Times, Count),
    msort(Times, Sorted),
    percentile(Sorted, Count, 0.5, Median),
    percentile(Sorted, Count, 0.99, P99),
    last(Sorted, Max),
    aggregate_all(count, output(_, _, _), Kept),
    format("mode ~w: meeting ~0f s, ~D steps, ~D answers, ~D outputs kept~n",
           [Mode, Meeting, Count, Answers, Kept]),
    format("  run ~3f s = ~1fx faster than real time; init ~3f s (~1f% of the run)~n",
           [Run, Meeting / Run, Init, 100 * Init / Run]),
    format("  CPU time: run ~3f s = ~1fx faster than real time; init ~3f s~n",
           [CpuRun, Meeting / CpuRun, CpuInit]),
    format("  inferences: init ~D, ~0f per step (a measure of work that noise does not move)~n",
           [InitInferences, StepInferences]),
    format("  step median ~3f ms, 99th percentile ~3f ms, max ~3f ms (wall clock)~n",
           [1000 * Median, 1000 * P99, 1000 * Max]).

with_output(Null, Out, Goal) :-
    setup_call_cleanup(set_output(Null), once(Goal), set_output(Out)).

% The host's loop: from begin while below end; a failing step is no answer.
steps(T, End, Step, Times, Answers0, Answers) :-
    (   T < End
    ->  get_time(A),
        (   main_step(T, _)
        ->  Answers1 is Answers0 + 1
        ;   Answers1 = Answers0
        ),
        get_time(B),
        D is B - A,
        Times = [D|Times1],
        Next is T + Step,
        steps(Next, End, Step, Times1, Answers1, Answers)
    ;   Times = [],
        Answers = Answers0
    ).

percentile(Sorted, Count, Fraction, Value) :-
    Index is max(0, min(Count - 1, ceiling(Fraction * Count) - 1)),
    nth0(Index, Sorted, Value).
