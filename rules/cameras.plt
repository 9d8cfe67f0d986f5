% Tests of camera scoring and choice. Loaded after the rule base,
% tests/fixtures/rules_cameras/config.pl and helpers.pl.

:- begin_tests(camera_universe, [setup(rb_reset), cleanup(rb_reset)]).

test(order_and_geometry, true(Cameras-Rect == [1, 2, 10002, -1]-r(180, 144, 360, 288, 1, 2))) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              virtual_camera(1, 2, 2, 360, 288),
              virtual_camera(9, 1, 2, 10, 10)]),
    rb_cameras(Cameras),
    camera(10002, X, Y, W, H, P, V),
    Rect = r(X, Y, W, H, P, V).

test(derived_tests) :-
    rb_reset,
    rb_given([camera(1, 720, 576), virtual_camera(1, 2, 2, 360, 288),
              fixed_parent_camera(1, 7), fixed_parent_camera(1, 8)]),
    is_virtual_camera(10002, 1),
    \+ is_virtual_camera(1),
    \+ is_virtual_camera(-1),
    is_empty_camera(-1),
    \+ is_empty_camera(1),
    parent_camera(10002, P2), P2 == 1,
    findall(P, parent_camera(1, P), Ps), Ps == [7],
    camera(10002, X, Y, W, H), [X, Y, W, H] == [180, 144, 360, 288].

    % Camera 0's views have numbers below 10000 (0 * 10000 + VirtualId); a
    % view whose VirtualId is not below 10000 is found in the views' table.
test(views_of_camera_zero,
     true(Found == [[0, 1, 11, 400, 20011, -1], r(180, 144, 360, 288, 0, 11),
                    [0-1], [1-1], 0, 0, 1])) :-
    rb_reset,
    rb_given([camera(0, 720, 576), camera(1, 720, 576),
              virtual_camera(0, 11, 2, 360, 288), virtual_camera(0, 400, 1, 0, 0),
              virtual_camera(1, 10011, 2, 100, 100)]),
    rb_cameras(Cameras),
    camera(11, X, Y, W, H, P, V),
    findall(P0-V0, camera(0, _, _, _, _, P0, V0), Zero),
    findall(P1-V1, camera(1, _, _, _, _, P1, V1), One),
    parent_camera(11, Parent11),
    parent_camera(400, Parent400),
    parent_camera(20011, Parent20011),
    \+ is_virtual_camera(0),
    \+ is_virtual_camera(1),
    \+ is_virtual_camera(12),
    Found = [Cameras, r(X, Y, W, H, P, V), Zero, One, Parent11, Parent400, Parent20011].

    % A physical camera whose number a view of camera 0 also decodes to stays
    % the physical camera.
test(physical_number_stays_physical, true(Found == [[3-1], 0])) :-
    rb_reset,
    rb_given([camera(0, 720, 576), camera(3, 720, 576),
              virtual_camera(0, 3, 2, 360, 288), virtual_camera(0, 4, 2, 360, 288)]),
    findall(P-V, camera(3, _, _, _, _, P, V), Three),
    \+ is_virtual_camera(3),
    parent_camera(4, Parent4),
    Found = [Three, Parent4].

:- end_tests(camera_universe).

:- begin_tests(output_history, [setup(rb_reset), cleanup(rb_reset)]).

rb_sample_history :-
    rb_reset,
    rb_history([output(0, 1, [a]), output(1000, 1, [b]), output(2000, 2, [c]),
                output(3000, 2, [d]), output(4000, 1, [e])]).

test(latest_output) :-
    rb_sample_history,
    last_output_parameters(3500, C, P), [C, P] == [2, [d]],
    last_output_parameters(4000, C2, _), C2 == 1,
    \+ last_output_parameters(-1, _, _),
    last_output(2500, C3), C3 == 2.

test(duration_from_start_of_run) :-
    rb_sample_history,
    last_output(3500, C, D), [C, D] == [2, 1500],
    last_output(1500, C1, D1), [C1, D1] == [1, 1500],
    last_output_parameters(4600, C2, D2, P2), [C2, D2, P2] == [1, 600, [e]].

test(optimized_uses_stored_step) :-
    rb_sample_history,
    update_last_output_optimized(3500),
    last_output_actual(3500, 2, 1500),
    last_output_optimized(3500, C, D), [C, D] == [2, 1500],
    last_output_optimized(3500, C2), C2 == 2,
    \+ last_output_optimized(3540, _),
    last_output_optimized(4100, C3, D3), [C3, D3] == [1, 100],
    previous_output_optimized(3500, 2, P), P == 1,
    update_last_output_optimized(1500),
    \+ previous_output_optimized(1500, 1, _).

test(previous_camera) :-
    rb_sample_history,
    pred_last_output(3500, 2, P, D), [P, D] == [1, 1500],
    pred_last_output(3500, 1, P1, D1), [P1, D1] == [2, 0],
    \+ pred_last_output(1500, 1, _, _),
    pred_last_output_parameters(4500, 1, P2, D2, Q2), [P2, D2, Q2] == [2, 500, [d]],
    pred_last_output_parameters(4500, 2, P3, D3, Q3), [P3, D3, Q3] == [1, 0, [e]].

    % The kept run start is the walk's, for every output of random
    % histories, asked twice, and after outputs are added and dropped.
test(kept_run_start_agrees_with_the_walk) :-
    rb_reset,
    set_random(seed(23)),
    forall(between(1, 40, I),
           (   T is I * 40,
               random_member(C, [1, 2, 2, 10002]),
               asserta(user:output(T, C, [p(I)]))
           )),
    rb_run_starts_agree,
    asserta(user:output(2000, 2, [new])),
    rb_run_starts_agree,
    retract(user:output(40, _, _)),
    retract(user:output(2000, _, _)),
    rb_run_starts_agree,
    rb_reset,
    rb_history([output(0, 1, [a]), output(40, 2, [b])]),
    output_run_start(40, 2, 40, B1, C1, _),
    assertion(B1-C1 == 0-1),
    retract(user:output(0, _, _)),
    output_run_start(40, 2, 40, B2, C2, _),
    assertion(B2-C2 == -1000000-none).

rb_run_starts_agree :-
    forall(( output(T, C, _), member(Ask, [T, T]) ),
           (   findall(S-B-BC-BP, output_run_walk(Ask, C, S, B, BC, BP), Walk),
               findall(S-B-BC-BP, output_run_start(Ask, C, S, B, BC, BP), Kept),
               assertion(Walk == Kept)
           )).

:- end_tests(output_history).

:- begin_tests(camera_rules, [setup(rb_reset), cleanup(rb_reset)]).

% Duration D of camera 1 on air, Min 1000, Max 5000: leaving (camera 2) and
% staying (camera 1).
rb_anti(D, Quick, Lazy) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              rule_configuration(c_anti_quick, 1000, 5000),
              rule_configuration(c_anti_lazy, 1000, 5000),
              last_output_actual(20000, 1, D)]),
    mult_camera_rule(c_anti_quick, 20000, 2, Quick),
    mult_camera_rule(c_anti_lazy, 20000, 1, Lazy),
    \+ mult_camera_rule(c_anti_quick, 20000, 1, _),
    \+ mult_camera_rule(c_anti_lazy, 20000, 2, _).

test(anti_quick_and_lazy, forall(member(D-Q-L, [1000-0-1, 2000-0.7729-0.2271,
                                               3000-0.97553-0.02447,
                                               5000-0.99975-0.00025,
                                               10000-1.0-0.00001,
                                               500-0-1]))) :-
    rb_anti(D, Quick, Lazy),
    assertion(abs(Quick - Q) < 1.0e-4),
    assertion(abs(Lazy - L) < 1.0e-5).

test(anti_lazy_floor_exact) :-
    rb_anti(10000, _, Lazy),
    Lazy =:= 0.00001.

test(anti_swap_and_constants) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              rule_configuration(c_anti_swap, 1000),
              rule_configuration_dynamic(c_const, 2, 0.25),
              rule_configuration_dynamic(c_const, 2, 0.5),
              rule_configuration(c_const_model, 1, 3, intro),
              last_output_actual(100, 1, 400)]),
    findall(V, add_camera_rule(_, 100, 1, V), V1), V1 == [1],
    findall(V, add_camera_rule(_, 100, 2, V), V2), V2 == [0.25, 0.5],
    set_model_state(intro),
    findall(V, add_camera_rule(_, 100, 1, V), V3), V3 == [1, 3].

test(person_activity_weighted_by_visibility, true(abs(V - 0.2) < 1.0e-9)) :-
    rb_reset,
    rb_given([camera(1, 720, 576), rule_configuration(c_person_activity),
              person(a), person(b), person_activity(0, a, 0.5),
              person_activity(0, b, 0), fixed_visible(a, 1, 0.8)]),
    user:retractall(person_count(_)), user:assertz(person_count(2)),
    add_camera_rule(c_person_activity, 0, 1, V),
    \+ add_camera_rule(c_person_activity, 0, -1, _).

    % The activities kept per step give the sums of the plain walk over
    % every person's activity: random activities of 0, below 0 and above,
    % visible or not, several persons missing; also after they change.
test(kept_activities_agree_with_the_walk) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              rule_configuration(c_person_activity),
              fixed_visible(a, 1, 0.8), fixed_visible(b, 1, 0.3),
              fixed_visible(c, 2, 1), fixed_visible(b, 2, 0.0)]),
    user:retractall(person_count(_)), user:assertz(person_count(4)),
    set_random(seed(17)),
    forall(( between(0, 40, I), T is I * 40, member(P, [a, b, c, d]),
             random(0, 4, R), R > 0 ),
           (   random_member(A, [0, 0.0, -0.5, 0.25, 0.5, 1, 0.125]),
               user:assertz(person_activity(T, P, A))
           )),
    forall(( between(0, 41, I), T is I * 40, member(C, [1, 2, 3]) ),
           rb_activity_agrees(T, C)),
    user:retract(person_activity(40, _, _)),
    user:assertz(person_activity(40, c, 0.75)),
    forall(member(C, [1, 2, 3]), rb_activity_agrees(40, C)).

    % The activities read once for the scoring of a step give the sums of
    % the plain walk, and are forgotten when the scoring ends.
test(scoring_activities_agree_with_the_walk) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              rule_configuration(c_person_activity),
              fixed_visible(a, 1, 0.8), fixed_visible(b, 2, 0.5),
              person_activity(40, a, 0.5), person_activity(40, b, 0),
              person_activity(40, c, 0.25), person_activity(80, b, 1)]),
    user:retractall(person_count(_)), user:assertz(person_count(3)),
    forall(member(T, [40, 80, 120]),
           (   findall(C-V, ( member(C, [1, 2, -1]), camera_person_activity(T, C, V) ), Plain),
               setup_call_cleanup(scoring_activities(T),
                                  findall(C-V, ( member(C, [1, 2, -1]),
                                                 camera_person_activity(T, C, V) ), Scored),
                                  nb_setval(av_scoring_activities, none)),
               assertion(Plain == Scored)
           )),
    evaluate_cameras(40, _),
    assertion(nb_getval(av_scoring_activities, none)),
    assertion(nb_getval(av_scoring_heads, none)).

rb_activity_agrees(T, C) :-
    findall(Product,
            ( person_activity(T, Person, Activity),
              activity_in_camera(T, Person, C, Activity, Product) ),
            Products),
    (   Products == []
    ->  assertion(\+ camera_person_activity(T, C, _))
    ;   sum_list(Products, Sum),
        Plain is Sum / 4,
        camera_person_activity(T, C, Kept),
        assertion(Plain == Kept)
    ).

test(summarization_of_empty_camera) :-
    rb_reset,
    rb_given([rule_configuration(c_summarization1, 0.6),
              rule_configuration(c_summarization2, 0.6),
              rule_configuration(c_summarization3, 0.6),
              rule_configuration(c_summarization4),
              person_activity(40, a, 0.2), person_activity(40, b, 0.4),
              person_activity(0, a, 0.2), person_activity(0, b, 0.2)]),
    user:retractall(person_count(_)), user:assertz(person_count(2)),
    add_camera_rule(c_summarization1, 40, -1, S1),
    assertion(abs(S1 - 0.42) < 1.0e-9),
    add_camera_rule(c_summarization2, 40, -1, 1),
    add_camera_rule(c_summarization3, 40, -1, S3),
    assertion(abs(S3 - 0.54) < 1.0e-9),
    \+ add_camera_rule(c_summarization4, 40, -1, _),
    \+ add_camera_rule(c_summarization1, 40, 1, _),
    user:assertz(temp_configuration(c_summarization1, 1)),
    add_camera_rule(c_summarization1, 40, -1, T1),
    assertion(abs(T1 - 0.7) < 1.0e-9).

    % Without persons (realtime mode lists none) nobody is active: the mean
    % activity is 0, and a camera's share of activities nobody is counted
    % for is 0.
test(summarization_without_persons, true(Found == [0, 0.6, 1, 0.6, 0])) :-
    rb_reset,
    rb_given([camera(1, 720, 576),
              rule_configuration(c_summarization1, 0.6),
              rule_configuration(c_summarization2, 0.6),
              rule_configuration(c_summarization3, 0.6),
              rule_configuration(c_person_activity),
              person_activity(40, a, 0.5), fixed_visible(a, 1, 1)]),
    mean_activity(0, Mean),
    add_camera_rule(c_summarization1, 0, -1, S1),
    add_camera_rule(c_summarization2, 0, -1, S2),
    add_camera_rule(c_summarization3, 0, -1, S3),
    add_camera_rule(c_person_activity, 40, 1, Share),
    Found = [Mean, S1, S2, S3, Share].

    % A realtime step of a meeting without persons: the empty picture wins.
test(realtime_step_without_persons, true(Camera == -1)) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              rule_configuration_dynamic(s_mode, realtime),
              rule_configuration(c_summarization1, 0.6),
              rule_configuration(c_summarization3, 0.6),
              rule_configuration(c_person_activity),
              rule_configuration_dynamic(c_const, 1, 0.5),
              rule_configuration_dynamic(c_const, 2, 0.5)]),
    rb_quiet(init_virtual_cameras),
    find_best_camera(40, Camera).

test(summarization4_needs_integer_zero) :-
    rb_reset,
    rb_given([rule_configuration(c_summarization4)]),
    add_camera_rule(c_summarization4, 0, -1, 100),
    user:assertz(person_activity(40, a, 0)),
    add_camera_rule(c_summarization4, 40, -1, 100),
    user:assertz(person_activity(80, a, 0.0)),
    \+ add_camera_rule(c_summarization4, 80, -1, _).

test(slide_windows) :-
    rb_reset,
    rb_given([camera(2, 720, 576), virtual_camera(2, 400, 1, 0, 0),
              rule_configuration(c_past_slide_exp, 2000),
              rule_configuration(c_future_slide_exp, 2000),
              slide(1000, 2), slide(3000, 2)]),
    add_camera_rule(c_past_slide_exp, 2000, 20400, Past),
    assertion(abs(Past - (1 - 0.01 ** 0.5)) < 1.0e-9),
    add_camera_rule(c_future_slide_exp, 2000, 20400, Future),
    assertion(abs(Future - (1 - 0.01 ** 0.5)) < 1.0e-9),
    add_camera_rule(c_past_slide_exp, 3000, 20400, Now),
    assertion(abs(Now - 0.99) < 1.0e-9),
    \+ add_camera_rule(c_past_slide_exp, 2000, 2, _),
    \+ add_camera_rule(c_future_slide_exp, 3000, 20400, _).

    % The first-step suppression asks for the parent only on the first step,
    % with the answers of the parent lookup followed by the history test.
test(first_suppression_agrees_with_the_plain_rule) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              virtual_camera(1, 2, 2, 360, 288), virtual_camera(2, 3, 2, 200, 288),
              fixed_parent_camera(2, 1),
              rule_configuration(c_virtual_supress_first)]),
    forall(member(History, [[], [output(0, 1, [])]]),
           (   user:retractall(output(_, _, _)),
               rb_history(History),
               forall(member(C, [1, 2, 10002, 20003, 10009, -1]),
                      (   findall(V, mult_camera_rule(c_virtual_supress_first, 40, C, V), Kept),
                          findall(0, ( parent_camera(C, _), \+ output(_, _, _) ), Plain),
                          assertion(Kept == Plain)
                      ))
           )).

test(virtual_suppressions, nondet) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              virtual_camera(1, 2, 2, 360, 288), virtual_camera(1, 3, 2, 200, 288),
              virtual_camera(2, 2, 2, 360, 288),
              rule_configuration(c_virtual_supress_first),
              rule_configuration(c_virtual_supress_same_parent),
              rule_configuration(c_virtual_supress_parent, 2)]),
    mult_camera_rule(c_virtual_supress_first, 0, 10002, 0),
    \+ mult_camera_rule(c_virtual_supress_first, 0, 1, _),
    mult_camera_rule(c_virtual_supress_parent, 0, 20002, 0),
    \+ mult_camera_rule(c_virtual_supress_parent, 0, 10002, _),
    rb_history([output(0, 10002, [])]),
    user:assertz(last_output_actual(40, 10002, 40)),
    \+ mult_camera_rule(c_virtual_supress_first, 40, 10002, _),
    mult_camera_rule(c_virtual_supress_same_parent, 40, 10003, 0),
    \+ mult_camera_rule(c_virtual_supress_same_parent, 40, 10002, _),
    \+ mult_camera_rule(c_virtual_supress_same_parent, 40, 20002, _).

test(virtual_other_parent_allows_return, nondet) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              virtual_camera(1, 2, 2, 360, 288), virtual_camera(2, 2, 2, 360, 288),
              rule_configuration(c_virtual_supress_other_parent)]),
    rb_history([output(0, 10002, []), output(1000, 2, [])]),
    user:assertz(last_output_actual(2000, 2, 1000)),
    \+ mult_camera_rule(c_virtual_supress_other_parent, 2000, 10002, _),
    \+ mult_camera_rule(c_virtual_supress_other_parent, 2000, 20002, _),
    user:retractall(output(_, _, _)),
    rb_history([output(0, 1, []), output(1000, 2, [])]),
    mult_camera_rule(c_virtual_supress_other_parent, 2000, 10002, 0).

test(virtual_parent_anti_lazy, true(abs(V - 0.2271) < 1.0e-4)) :-
    rb_reset,
    rb_given([camera(1, 720, 576), virtual_camera(1, 2, 2, 360, 288),
              rule_configuration(c_virtual_parent_anti_lazy),
              rule_configuration(c_anti_lazy, 1000, 5000),
              last_output_actual(3000, 10002, 2000)]),
    mult_camera_rule(c_virtual_parent_anti_lazy, 3000, 1, V).

test(virtual_parent_anti_lazy_needs_anti_lazy, fail) :-
    rb_reset,
    rb_given([camera(1, 720, 576), virtual_camera(1, 2, 2, 360, 288),
              rule_configuration(c_virtual_parent_anti_lazy),
              last_output_actual(3000, 10002, 2000)]),
    mult_camera_rule(c_virtual_parent_anti_lazy, 3000, 1, _).

test(intro_physical_prefers_unshown_cameras) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              rule_configuration(c_intro_physical)]),
    set_model_state(intro),
    rb_history([output(0, 1, [])]),
    add_camera_rule(c_intro_physical, 40, 2, 2),
    \+ add_camera_rule(c_intro_physical, 40, 1, _),
    mult_camera_rule(c_intro_physical, 40, 1, 0),
    \+ mult_camera_rule(c_intro_physical, 0, 1, _),
    \+ add_camera_rule(c_intro_physical, 40, -1, _).

:- end_tests(camera_rules).

:- begin_tests(camera_choice, [setup(rb_reset), cleanup(rb_reset)]).

test(maxima_in_universe_order) :-
    find_max_cameras([(3, 1), (2, 2), (-1, 0.5), (1, 2)], M),
    M == [(1, 2), (2, 2)],
    find_max_cameras([(3, 1), (2, 2.5), (1, 2)], M2),
    M2 == [(2, 2.5)],
    find_max_cameras([], []).

test(evaluations_reverse_universe_order_positive_only) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576), camera(3, 720, 576),
              rule_configuration_dynamic(c_const, 1, 1),
              rule_configuration_dynamic(c_const, 2, 0),
              rule_configuration_dynamic(c_const, 3, 2),
              rule_configuration_dynamic(c_const, -1, 0.5)]),
    evaluate_cameras(0, E),
    E == [(-1, 0.5), (3, 2), (1, 1)].

test(no_camera_scores, fail) :-
    rb_reset,
    rb_given([camera(1, 720, 576)]),
    find_best_camera(0, _, _).

test(product_zero_is_no_candidate, fail) :-
    rb_reset,
    rb_given([camera(1, 720, 576), rule_configuration(c_random_camera),
              rule_configuration(c_virtual_supress_first),
              fixed_parent_camera(1, 5)]),
    find_best_camera(0, _, _).

test(random_first_then_keeps_camera_on_air) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576), camera(3, 720, 576),
              rule_configuration(c_random_camera)]),
    rb_quiet(main_step(0, Answer)),
    Answer = [('Camera', First)],
    memberchk(First, [1, 2, 3]),
    forall(between(1, 20, I),
           ( T is I * 40,
             \+ rb_quiet(main_step(T, _)),
             find_best_camera(T, C), C == First )).

test(anti_quick_keeps_cut_for_min) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              rule_configuration(c_random_camera),
              rule_configuration(c_anti_quick, 1000, 5000)]),
    rb_history([output(0, 2, [('Camera', 2)])]),
    find_best_camera(400, C, E),
    C == 2,
    E == [(2, 1)].

test(tie_without_camera_on_air_draws_among_maxima) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576), camera(3, 720, 576),
              rule_configuration_dynamic(c_const, 1, 1),
              rule_configuration_dynamic(c_const, 3, 1)]),
    rb_history([output(0, 2, [('Camera', 2)])]),
    forall(between(1, 20, _),
           ( find_best_camera(40, C), memberchk(C, [1, 3]) )).

test(answers_only_on_change) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576)]),
    rb_quiet(insert_output(0, 1, [(1, 1)], P0)),
    P0 == [('Camera', 1)],
    \+ rb_quiet(insert_output(40, 1, [(1, 1)], _)),
    with_output_to(string(Line), insert_output(80, -1, [], P2)),
    P2 == [('Camera', -1)],
    Line == "event_output(80, [(Camera, -1)]).\n",
    findall(T-C, output(T, C, _), History),
    History == [80 - -1, 0-1].

:- end_tests(camera_choice).
