% Tests of the model state machine and the garbage collector. Loaded after
% the rule base, tests/fixtures/rules_cameras/config.pl and helpers.pl.

rb_state_at(T, State) :-
    update_model_state(T),
    model_state(State).

:- begin_tests(model_states, [setup(rb_reset), cleanup(rb_reset)]).

test(stays_undefined_without_transitions, true(S == undefined)) :-
    rb_reset,
    rb_given([rule_configuration(m_intro_presentation, 0)]),
    rb_state_at(0, _),
    rb_state_at(40, S).

test(delays, true(States == [intro, intro, intro, presentation, presentation,
                             presentation, finish])) :-
    rb_reset,
    rb_given([camera(1, 720, 576),
              rule_configuration(m_undefined_intro),
              rule_configuration(m_intro_presentation, 60000),
              rule_configuration(m_presentation_finish, 5000)]),
    user:retractall(end(_)), user:assertz(end(100000)),
    maplist(rb_state_at, [0, 40, 59960, 60000, 60040, 94960, 95000], States).

test(one_transition_per_step, true(States == [intro, presentation])) :-
    rb_reset,
    rb_given([rule_configuration(m_undefined_intro),
              rule_configuration(m_intro_presentation, 0)]),
    maplist(rb_state_at, [0, 40], States).

test(presentation_when_every_camera_was_shown,
     true(States == [intro, intro, intro, presentation])) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              virtual_camera(2, 7, 2, 360, 288),
              rule_configuration(m_undefined_intro),
              rule_configuration(m_intro_presentation)]),
    rb_history([output(0, 1, []), output(40, 20007, []), output(80, 2, [])]),
    maplist(rb_state_at, [0, 40, 80, 120], States).

test(no_physical_camera_counts_as_all_shown,
     true(States == [intro, presentation])) :-
    rb_reset,
    rb_given([rule_configuration(m_undefined_intro),
              rule_configuration(m_intro_presentation)]),
    maplist(rb_state_at, [0, 40], States).

test(set_model_state_replaces, true(States == [finish])) :-
    set_model_state(intro),
    set_model_state(finish),
    findall(S, model_state(S), States).

:- end_tests(model_states).

:- begin_tests(garbage_collector, [setup(rb_reset), cleanup(rb_reset)]).

test(keeps_history_without_recent_output) :-
    rb_reset,
    rb_given([rule_configuration(s_garbage_collector, 10000)]),
    rb_history([output(0, 1, [a]), output(5000, 2, [b])]),
    garbage_collector(20000),
    findall(T, output(T, _, _), Kept), Kept == [5000, 0],
    last_output(30000, C, D), [C, D] == [2, 25000],
    rb_history([output(15000, 1, [c])]),
    garbage_collector(20000),
    findall(T, output(T, _, _), Kept2), Kept2 == [15000].

test(long_shot_measured_from_its_start) :-
    rb_reset,
    rb_given([rule_configuration(s_garbage_collector, 10000)]),
    rb_history([output(0, 1, [a])]),
    forall(between(1, 10, I), (T is I * 4000, garbage_collector(T))),
    last_output(40000, C, D), [C, D] == [1, 40000].

test(slides_like_outputs) :-
    rb_reset,
    rb_given([rule_configuration(s_garbage_collector, 1000),
              slide(100, 1), slide(500, 1)]),
    garbage_collector(3000),
    findall(T, slide(T, _), S1), S1 == [100, 500],
    user:assertz(slide(2500, 1)),
    garbage_collector(3000),
    findall(T, slide(T, _), S2), S2 == [2500].

test(not_configured_keeps_everything) :-
    rb_reset,
    rb_history([output(0, 1, [a]), output(5000, 2, [b])]),
    \+ garbage_collector(100000),
    findall(T, output(T, _, _), Kept), Kept == [5000, 0].

% Each call leaves exactly the heads and moves at or after its limit, over
% a run and again after the time goes back for a second run.
test(grid_facts_below_limit_removed) :-
    rb_reset,
    rb_given([rule_configuration(s_garbage_collector, 400)]),
    rb_grid_facts,
    forall(between(0, 50, I),
           ( T is I * 40, garbage_collector(T), rb_grid_facts_from(T - 400) )),
    rb_grid_facts,
    garbage_collector(0),
    rb_grid_facts_from(-400),
    garbage_collector(1000),
    rb_grid_facts_from(600).

rb_grid_facts :-
    user:retractall(head(_, _, _, _, _, _, _, _, _, _)),
    user:retractall(head_move(_, _, _, _)),
    user:retractall(hand_move(_, _, _, _)),
    forall(between(0, 60, I),
           ( T is I * 40,
             user:assertz(head(T, 1, 1, 0, 0, 0, 0, 0, 0, a)),
             user:assertz(head_move(T, 1, a, 1)),
             user:assertz(hand_move(T, 1, a, 1)) )).

rb_grid_facts_from(Limit0) :-
    Limit is Limit0,
    findall(T, head(T, _, _, _, _, _, _, _, _, _), Heads),
    findall(T, head_move(T, _, _, _), HeadMoves),
    findall(T, hand_move(T, _, _, _), HandMoves),
    findall(T, (between(0, 60, I), T is I * 40, T >= Limit), Expected),
    msort(Heads, H), msort(HeadMoves, HM), msort(HandMoves, AM),
    assertion(H == Expected),
    assertion(HM == Expected),
    assertion(AM == Expected).

:- end_tests(garbage_collector).
