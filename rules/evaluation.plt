% Tests of the evaluation and test predicates of an interactive session.
% Loaded after the rule base, tests/fixtures/rules_cameras/config.pl and
% helpers.pl.

% Runs Goal in a fresh temporary directory, which is removed afterwards.
rb_in_temp_dir(Goal) :-
    tmp_file(rb_eval, Dir),
    make_directory(Dir),
    working_directory(Old, Dir),
    call_cleanup(once(Goal),
                 ( working_directory(_, Old),
                   delete_directory_and_contents(Dir) )).

rb_lines(Goal, Lines) :-
    with_output_to(string(S), Goal),
    split_string(S, "\n", "", Lines0),
    exclude(==(""), Lines0, Lines).

rb_file_lines(File, Lines) :-
    read_file_to_string(File, S, []),
    split_string(S, "\n", "", Lines0),
    exclude(==(""), Lines0, Lines).

rb_line_value(Lines, Name, Value) :-
    member(Line, Lines),
    split_string(Line, " ", "", [Name, Text]),
    !,
    (   number_string(Value, Text) -> true ; atom_string(Value, Text) ).

:- prolog_load_context(directory, Dir), assertz(rb_plt_dir(Dir)).

% The clauses of a Prolog file asserted one by one, directives skipped.
rb_assert_file(File) :-
    setup_call_cleanup(open(File, read, In), rb_assert_terms(In), close(In)).

rb_assert_terms(In) :-
    read_term(In, Term, []),
    (   Term == end_of_file
    ->  true
    ;   (   Term = (:- _)
        ->  true
        ;   assertz(Term)
        ),
        rb_assert_terms(In)
    ).

% The host's loop over the grid: below the end, failures are no answer.
rb_host_steps(Answers) :-
    begin(B), end(E), step(S),
    Last is (E - 1 - B) // S,
    findall(T-A, ( between(0, Last, I), T is B + I * S, main_step(T, A) ), Answers).

:- begin_tests(evaluation_runs, [setup(rb_reset), cleanup(rb_reset)]).

test(length_on_air, true(L == 320)) :-
    rb_reset,
    user:retractall(end(_)), user:assertz(end(400)),
    rb_history([output(0, 1, []), output(120, -1, []), output(130, 3, []),
                output(200, 2, [])]),
    get_length(L).

test(run_and_runf_write_answers) :-
    rb_reset,
    rb_given([camera(1, 720, 576), rule_configuration(c_random_camera)]),
    user:retractall(end(_)), user:assertz(end(400)),
    rb_in_temp_dir(( runf,
                     rb_file_lines('output.pl', Lines),
                     Lines == ["event_output(0, [(Camera, 1)])."],
                     runf(other),
                     rb_file_lines(other, Lines2),
                     Lines2 == Lines )),
    rb_lines(run, Lines3),
    Lines3 == ["event_output(0, [(Camera, 1)])."],
    findall(T, output(T, _, _), Outputs),
    Outputs == [0].

test(summarization_thresholds) :-
    rb_reset,
    rb_given([camera(1, 720, 576), person(a),
              rule_configuration_dynamic(c_const, 1, 0.9),
              rule_configuration(c_summarization2, 0.0)]),
    user:retractall(person_count(_)), user:assertz(person_count(1)),
    user:retractall(end(_)), user:assertz(end(400)),
    forall(between(0, 10, I), (T is I * 40, user:assertz(person_activity(T, a, 0.55)))),
    rb_in_temp_dir(( summarization_step(0.5, 0.6, 0.1),
                     rb_file_lines('output_0.5.pl', L1),
                     rb_file_lines('output_0.6.pl', L2),
                     \+ exists_file('output_0.7.pl') )),
    last(L1, R1), R1 == "event_result(0, [(treshold, 0.5), (length, 400)]).",
    L1 = [First|_], First == "event_output(0, [(Camera, 1)]).",
    last(L2, R2), R2 == "event_result(0, [(treshold, 0.6), (length, 0)]).",
    L2 = [First2|_], First2 == "event_output(0, [(Camera, -1)]).".

% Random cuts between three cameras: the seed set by init_main makes a second
% run answer exactly as the first.
test(runs_repeat_exactly) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576), camera(3, 720, 576),
              rule_configuration(c_random_camera),
              rule_configuration(c_anti_quick, 400, 800),
              rule_configuration(c_anti_lazy, 400, 800)]),
    user:retractall(end(_)), user:assertz(end(20000)),
    rb_lines(run, First),
    rb_lines(run, Second),
    length(First, N),
    assertion(N > 10),
    assertion(First == Second).

% The shipped configuration on a minute of the synthetic benchmark meeting:
% the presenter's tracker makes heads and moving cameras, the screen a
% silverscreen camera, and the meeting goes through its states to finish.
test(shipped_configuration_directs_a_meeting) :-
    rb_reset,
    user:retractall(begin(_)), user:retractall(end(_)), user:retractall(step(_)),
    rb_plt_dir(Dir),
    atom_concat(Dir, '/../config/director.pl', Config),
    atom_concat(Dir, '/../tests/fixtures/rules_cameras/meeting_1min.facts', Facts),
    rb_assert_file(Config),
    rb_assert_file(Facts),
    rb_given([rule_configuration(s_fixed_virtual_cameras, 3, 11, 2, 180, 288),
              fixed_visible(b, 3, 0.8), fixed_visible(b, 30011, 1),
              fixed_visible(c, 4, 0.9)]),
    rb_quiet(init),
    rb_quiet(rb_host_steps(Answers)),
    length(Answers, N),
    assertion(N > 5),
    forall(member(_-A, Answers), assertion(A = [('Camera', _)|_])),
    assertion(moving_virtual_camera(_, 1, 200, 2, _, _, 1, 1)),
    assertion(moving_virtual_camera(_, 2, 200, 2, _, _, 1, 1)),
    assertion(perspective_virtual_camera(20400, 101, 80, 620, 83, 615, 400, 105, 397, 1.3333)),
    rb_cameras(Cameras),
    assertion(subset([1, 2, 3, 4, 10200, 20200, 20400, 30011, -1], Cameras)),
    findall(C, output(_, C, _), Shown),
    assertion(subset([1, 2, 3, 4], Shown)),
    assertion(model_state(finish)).

:- end_tests(evaluation_runs).

:- begin_tests(evaluation_reports, [setup(rb_reset), cleanup(rb_reset)]).

test(shot_kinds) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576), camera(3, 720, 576),
              virtual_camera(1, 2, 2, 360, 288), virtual_camera(1, 3, 2, 200, 288),
              virtual_camera(2, 7, 2, 360, 288)]),
    user:retractall(end(_)), user:assertz(end(100000)),
    rb_history([output(0, 1, []), output(520, 2, []), output(40520, 10002, []),
                output(45520, 10003, []), output(50520, 20007, []),
                output(55520, 3, []), output(60520, 1, [])]),
    rb_lines(evaluation_est, Lines),
    forall(member(Name-Expected, ["shot_count"-6, "shot_short"-1, "shot_long"-1,
                                  "shot_vsp"-1, "shot_vpr"-1, "shot_move"-1]),
           ( rb_line_value(Lines, Name, V), assertion(V == Expected) )),
    rb_line_value(Lines, "shot_percent", P),
    assertion(abs(P - 500 / 6) < 1.0e-9),
    rb_in_temp_dir(( evaluation_estf(meeting),
                     rb_file_lines('meeting.est.txt', FileLines),
                     FileLines == Lines )).

% A cut to camera 3 from a moving camera counts as a move only when nobody
% seen in camera 3 was in that view when its shot began; the view is taken
% where it stood then, not where it stands at the end of the run.
test(move_judged_with_the_view_at_shot_start, true(Moves == [1, 0])) :-
    findall(Move,
            ( member(XAtStart, [600, 200]),
              rb_reset,
              rb_given([camera(1, 720, 576), camera(3, 720, 576), person(a), person(b),
                        fixed_visible(b, 3, 1),
                        moving_virtual_camera(0, 1, 201, 2, XAtStart, 288, 1, 1),
                        moving_virtual_camera(8000, 1, 201, 2, 600, 288, 1, 1)]),
              forall(between(0, 400, I),
                     ( T is I * 40,
                       user:assertz(head(T, 1, 1, 200, 280, 200, 280, 200, 280, b)) )),
              user:retractall(end(_)), user:assertz(end(16000)),
              rb_history([output(0, 1, []), output(4000, 10201, []), output(10000, 3, [])]),
              rb_lines(evaluation_est, Lines),
              rb_line_value(Lines, "shot_count", 2),
              rb_line_value(Lines, "shot_move", Move) ),
            Moves).

test(speaking_persons_in_camera_on_air) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576), person(a), person(b),
              start_speaking(0, a), stop_speaking(2000, a),
              fixed_visible(a, 1, 0.8), fixed_visible(b, 2, 0.5)]),
    user:retractall(end(_)), user:assertz(end(2000)),
    rb_history([output(0, 1, []), output(1000, 2, [])]),
    rb_lines(evaluation_tech, Lines),
    forall(member(Name-Expected, ["speaking_hit"-25, "speaking_miss"-25,
                                  "speaking_hit2"-25, "speaking_miss2"-25,
                                  "moving_hit"-0, "moving_miss"-0]),
           ( rb_line_value(Lines, Name, V), assertion(V == Expected) )),
    rb_line_value(Lines, "speaking_percent", P),
    assertion(P =:= 50),
    rb_line_value(Lines, "moving_percent", E),
    assertion(E == error).

test(most_moving_person_ranked_first) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576), person(a), person(b),
              fixed_visible(a, 1, 1), fixed_visible(b, 2, 1),
              head_move(0, 1, a, 100), head_move(0, 2, b, 50)]),
    user:retractall(end(_)), user:assertz(end(40)),
    rb_history([output(0, 2, [])]),
    rb_lines(evaluation_tech, Lines),
    rb_line_value(Lines, "moving_miss", 1),
    rb_line_value(Lines, "moving_hit2", 1),
    rb_line_value(Lines, "moving_hit", 0).

% The running sums give the movement the window walks give, at the ends of
% the meeting too.
test(movement_tables_agree_with_window_walks) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576), person(a), person(b)]),
    user:retractall(end(_)), user:assertz(end(8000)),
    set_random(seed(11)),
    forall(( between(-130, 330, I), T is I * 40, member(C-P, [1-a, 2-a, 1-b]) ),
           ( random(R),
             (   R < 0.5
             ->  X is random(50), user:assertz(head_move(T, C, P, X))
             ;   true
             ),
             (   R > 0.7
             ->  Y is random(20), user:assertz(hand_move(T, C, P, Y))
             ;   true
             ) )),
    evaluation_move_tables(0, 8000, 40, Tables),
    forall(( member(P, [a, b]), between(0, 199, I), T is I * 40 ),
           ( evaluation_movement(T, P, Walked),
             table_movement(Tables, T, P, Summed),
             assertion(abs(Walked - Summed) < 1.0e-9) )).

:- end_tests(evaluation_reports).

:- begin_tests(evaluation_graphs, [setup(rb_reset), cleanup(rb_reset)]).

test(mult_rule_graph) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              rule_configuration(c_anti_quick, 1000, 5000)]),
    rb_history([output(0, 1, [])]),
    rb_lines(test_mult_camera_rule_step(c_anti_quick, 2, 0, 2000, 1000, blue), Lines),
    Lines = [L0, L1, L2],
    L0 == "event_graph(0, [(color, blue), (value, 0)]).",
    L1 == "event_graph(1000, [(color, blue), (value, 0.0)]).",
    sub_string(L2, 0, _, _, "event_graph(2000, [(color, blue), (value, 0.772"),
    rb_lines(test_mult_camera_rule_step(c_anti_quick, 1, 0, 0, 1000, blue), Lines1),
    Lines1 == ["event_graph(0, [(color, blue), (value, 1)])."].

test(person_rule_graph) :-
    rb_reset,
    rb_given([person(a), rule_configuration_dynamic(p_const, a, 0.3)]),
    user:retractall(end(_)), user:assertz(end(80)),
    rb_lines(test_person_rule(p_const, a, green), Lines),
    Lines == ["event_graph(0, [(color, green), (value, 0.3)]).",
              "event_graph(40, [(color, green), (value, 0.3)]).",
              "event_graph(80, [(color, green), (value, 0.3)])."],
    rb_lines(test_person_rule(p_const, b), LinesB),
    LinesB = [FirstB|_],
    FirstB == "event_graph(0, [(color, red), (value, 0)]).".

test(virtual_camera_rectangles) :-
    rb_reset,
    rb_given([camera(2, 720, 576), person(c),
              moving_virtual_camera(0, 2, 202, 2, 360, 288, 1, 1)]),
    user:retractall(end(_)), user:assertz(end(40)),
    rb_lines(export_virtual_camera_rectangles, Lines),
    Lines == ["event_virtual_camera(0, [(camera, 2), (object, 20202), (minx, 180), (miny, 144), (maxx, 540), (maxy, 432)]).",
              "event_virtual_camera(40, [(camera, 2), (object, 20202), (minx, 180), (miny, 144), (maxx, 540), (maxy, 432)])."].

:- end_tests(evaluation_graphs).
