% Tests of persons, speaking, moves, activity and visibility.
% Needs the whole rule base and tests/fixtures/rules_persons/world.pl.

grid(Facts) :-
	append([begin(0), end(4000), step(40)], Facts, All),
	world(All).

head_at(T, Camera, Object, Person, X, Y,
	head(T, Camera, Object, X, Y, X0, Y0, X1, Y1, Person)) :-
	X0 is X - 10, Y0 is Y - 10, X1 is X + 10, Y1 is Y + 10.

heads(Camera, Person, Points, Heads) :-
	findall(H, ( member(T-X-Y, Points), head_at(T, Camera, 1, Person, X, Y, H) ), Heads).

teacher_at(T, Size, X, teacher(T, 1, 5, X, 200, 0.1, 0.1, Size)).

:- begin_tests(teacher_heads).

test(size_1499_makes_no_head) :-
	teacher_at(40, 1499, 100, Teacher),
	grid([Teacher]),
	declare_empty(person/1),
	update_person_count,
	forall(member(T, [40, 80]), generate_esf_heads(T)),
	assertion(\+ head(_, _, _, _, _, _, _, _, _, _)),
	assertion(person_count(0)).

test(size_1500_makes_a_carried_head) :-
	teacher_at(40, 1500, 100, T1),
	teacher_at(120, 3000, 300, T2),
	grid([T1, T2]),
	declare_empty(person/1),
	update_person_count,
	forall(member(T, [0, 40, 80, 120, 160]), generate_esf_heads(T)),
	findall(T-X, head(T, 1, 5, X, 200, X, 200, X, 200, a), Heads),
	assertion(Heads == [40-100, 80-100, 120-300, 160-300]),
	assertion(findall(P, person(P), [a])),
	assertion(person_count(1)).

test(other_objects_are_carried_apart) :-
	grid([teacher(0, 1, 5, 100, 200, 0, 0, 2000),
	      teacher(40, 1, 6, 400, 200, 0, 0, 2000)]),
	declare_empty(person/1),
	forall(member(T, [0, 40, 80]), generate_esf_heads(T)),
	findall(O-X, head(80, 1, O, X, _, _, _, _, _, a), At80),
	msort(At80, Sorted),
	assertion(Sorted == [5-100, 6-400]).

:- end_tests(teacher_heads).

:- begin_tests(moves_and_windows).

test(head_move_is_the_mean_over_objects) :-
	grid([head(0, 1, 1, 0, 0, 0, 0, 0, 0, b),
	      head(40, 1, 1, 3, 4, 0, 0, 0, 0, b),
	      head(0, 1, 2, 0, 0, 0, 0, 0, 0, b),
	      head(40, 1, 2, 6, 8, 0, 0, 0, 0, b),
	      head(0, 2, 1, 0, 0, 0, 0, 0, 0, b),
	      head(40, 2, 1, 0, 1, 0, 0, 0, 0, b),
	      head(40, 2, 2, 50, 50, 0, 0, 0, 0, c)]),
	generate_all_moves(head_move, 40, 40),
	findall(C-P-D, head_move(40, C, P, D), Moves),
	Moves = [1-b-D1, 2-b-D2],
	assertion(close_to(7.5, D1)),
	assertion(close_to(1, D2)).

test(hand_move) :-
	grid([hand(0, 1, 1, 0, 0, 0, 0, 0, 0, b),
	      hand(40, 1, 1, 0, 2, 0, 0, 0, 0, b)]),
	generate_all_moves(hand_move, 40, 40),
	generate_all_moves(hand_move, 80, 40),
	findall(T-D, hand_move(T, 1, b, D), Moves),
	Moves = [40-D],
	assertion(close_to(2, D)).

test(each_kind_of_move_reads_its_own_observations) :-
	grid([head(0, 1, 1, 0, 0, 0, 0, 0, 0, b),
	      head(40, 1, 1, 3, 4, 0, 0, 0, 0, b),
	      hand(0, 1, 1, 0, 0, 0, 0, 0, 0, b),
	      hand(40, 1, 1, 0, 2, 0, 0, 0, 0, b)]),
	forall(member(Kind, [head_move, hand_move]),
	       generate_all_moves(Kind, 40, 40)),
	findall(Kind-D,
		(   member(Kind, [head_move, hand_move]),
		    Move =.. [Kind, 40, 1, b, D],
		    call(Move)
		),
		Moves),
	Moves = [head_move-Head, hand_move-Hand],
	assertion(close_to(5, Head)),
	assertion(close_to(2, Hand)).

test(window_of_520_at_40_covers_13_points) :-
	findall(head_move(T, 1, b, 1), between(-1000, 2000, T), Moves),
	grid(Moves),
	head_moves(1000, 40, 520, 1, b, Forwards),
	length(Forwards, F),
	assertion(F == 13),
	head_moves(1000, -40, 520, 1, b, Backwards),
	length(Backwards, B),
	assertion(B == 13),
	head_moves(1000, 40, 521, 1, b, Longer),
	length(Longer, L),
	assertion(L == 14).

test(window_starts_at_its_time_and_skips_gaps) :-
	grid([head_move(1000, 1, b, 1), head_move(1040, 1, b, 2),
	      head_move(1040, 1, b, 99), head_move(1120, 1, b, 4),
	      head_move(960, 1, b, 8), head_move(1160, 1, b, 16),
	      head_move(1080, 2, b, 32), head_move(1080, 1, c, 64)]),
	head_moves(1000, 40, 160, 1, b, Forwards),
	assertion(Forwards == [1, 2, 4]),
	head_moves(1040, -40, 80, 1, b, Backwards),
	assertion(Backwards == [2, 1]),
	head_moves(1000, 40, 0, 1, b, None),
	assertion(None == []),
	    % A window that would never be used up gives nothing.
	head_moves(1000, 0, 160, 1, b, Still),
	assertion(Still == []).

test(head_positions) :-
	grid([head(0, 1, 1, 10, 20, 0, 0, 0, 0, b),
	      head(0, 1, 2, 99, 99, 0, 0, 0, 0, b),
	      head(40, 1, 1, 30, 40, 0, 0, 0, 0, b)]),
	head_positions(0, 40, 80, 1, b, Positions),
	assertion(Positions == [(10, 20), (30, 40)]).

:- end_tests(moves_and_windows).

:- begin_tests(persons).

test(persons_from_speaking_hands_and_heads, Persons == [b, c, d, e]) :-
	grid([start_speaking(0, b), stop_speaking(10, c), start_speaking(20, b),
	      hand(0, 1, 1, 0, 0, 0, 0, 0, 0, d), head(0, 1, 1, 0, 0, 0, 0, 0, 0, e),
	      head(40, 1, 1, 0, 0, 0, 0, 0, 0, b), movement(0, f, sit),
	      person(z)]),
	printed(generate_all_persons, Printed),
	assertion(Printed == "generating persons... done.\n"),
	update_person_count,
	assertion(person_count(4)),
	findall(P, person(P), Persons).

test(movement_state) :-
	grid([movement(100, b, sit), movement(300, b, stand_screen),
	      movement(200, c, move)]),
	assertion(\+ person_movement(50, b, _)),
	assertion(person_movement(100, b, sit)),
	assertion(person_movement(299, b, sit)),
	assertion(person_movement(300, b, stand_screen)),
	assertion(person_movement(9000, b, stand_screen)),
	assertion(\+ person_movement(250, c, sit)).

:- end_tests(persons).

:- begin_tests(speaking).

test(span_of_one_turn) :-
	grid([start_speaking(1000, b), stop_speaking(3000, b)]),
	assertion(is_speaking(2000, b, 1000)),
	assertion(is_speaking(1000, b, 0)),
	assertion(\+ is_speaking(3000, b, _)),
	assertion(\+ is_speaking(3000, b)),
	assertion(\+ is_speaking(999, b)),
	assertion(will_speak(500, b, 500)),
	assertion(\+ will_speak(2000, b, _)),
	assertion(\+ will_speak(3000, b, _)),
	assertion(\+ is_speaking(2000, c)).

test(start_and_stop_at_one_time_open_no_span) :-
	grid([start_speaking(1000, b), stop_speaking(1000, b)]),
	assertion(\+ is_speaking(1000, b)),
	assertion(\+ is_speaking(2000, b)),
	assertion(\+ will_speak(500, b, _)).

test(restart_without_stop) :-
	grid([start_speaking(1000, b), start_speaking(2000, b),
	      stop_speaking(3000, b), start_speaking(4000, b)]),
	findall(D, is_speaking_all(2500, b, D), All),
	assertion(All == [1500, 500]),
	assertion(is_speaking(2500, b, 1500)),
	assertion(will_speak(3500, b, 500)),
	assertion(is_speaking(5000, b, 1000)).

    % A stop that coincides with a start does not end the span.
test(stop_with_a_start_keeps_speaking) :-
	grid([start_speaking(1000, b), stop_speaking(2000, b),
	      start_speaking(2000, b), stop_speaking(3000, b)]),
	assertion(is_speaking(2500, b, 1500)),
	assertion(\+ is_speaking(3000, b)).

test(next_start_after_a_stop_is_waited_for) :-
	grid([stop_speaking(1000, b), start_speaking(2000, b)]),
	assertion(\+ will_speak(500, b, _)),
	assertion(will_speak(1000, b, 1000)),
	assertion(will_speak(1500, b, 500)).

    % The span table agrees with the definitions on the facts themselves, on
    % random turns with repeated, coinciding and unmatched starts and stops.
test(span_table_agrees_with_the_scan) :-
	set_random(seed(7)),
	forall(between(1, 40, _),
	       (   findall(F,
			   (   between(1, 12, _),
			       random_member(Kind, [start_speaking, stop_speaking]),
			       random_member(P, [b, c]),
			       T is 100 * random(20),
			       F =.. [Kind, T, P]
			   ),
			   Facts),
		   grid(Facts),
		   forall(( member(P, [b, c]), between(0, 42, I), T is I * 50 ),
			  (   ( aggregate_all(max(D), is_speaking_all(T, P, D), Max) -> true ; Max = none ),
			      ( is_speaking(T, P, D1) -> true ; D1 = none ),
			      assertion(Max == D1),
			      ( will_speak_scan(T, P, W0) -> true ; W0 = none ),
			      ( will_speak(T, P, W1) -> true ; W1 = none ),
			      assertion(W0 == W1)
			  ))
	       )).

test(span_table_follows_new_facts) :-
	grid([start_speaking(1000, b)]),
	assertion(is_speaking(5000, b, 4000)),
	assertz(user:stop_speaking(3000, b)),
	assertion(\+ is_speaking(5000, b)),
	retract(user:stop_speaking(3000, b)),
	assertion(is_speaking(5000, b)).

test(speaking_persons_enumerated, Persons == [b, d]) :-
	grid([start_speaking(1000, b), start_speaking(1000, c),
	      stop_speaking(1500, c), start_speaking(1200, d)]),
	findall(P, is_speaking(2000, P), Persons).

:- end_tests(speaking).

:- begin_tests(person_rules).

value(Rule, T, Person, Value) :-
	once(person_rule(Rule, T, Person, Value)).

test(past_speaking_exp_and_activity) :-
	grid([start_speaking(0, b), rule_configuration(p_past_speaking_exp, 2000),
	      rule_configuration_dynamic(s_person_mult, b, 0.5)]),
	value(p_past_speaking_exp, 2000, b, V),
	assertion(close_to(0.99, V)),
	evaluate_person_activity(2000, b, A),
	assertion(close_to(0.495, A)).

test(speaking_rule_values) :-
	grid([start_speaking(1000, b), stop_speaking(9000, b),
	      rule_configuration(p_past_speaking_inv_exp, 2000),
	      rule_configuration(p_past_speaking_cos, 2000),
	      rule_configuration(p_future_speaking_exp, 1000),
	      rule_configuration(p_future_speaking_cos, 1000),
	      rule_configuration(square_speaking)]),
	forall(member(Rule-T-Expected,
		      [p_past_speaking_inv_exp-3000-0.01,
		       p_past_speaking_cos-2000-0.5, p_past_speaking_cos-5000-1.0,
		       p_future_speaking_exp-500-0.9, p_future_speaking_cos-500-0.5,
		       square_speaking-1500-1]),
	       (   value(Rule, T, b, V),
		   assertion(close_to(Expected, V))
	       )),
	    % Not before the window, and not once speaking.
	assertion(\+ person_rule(p_future_speaking_exp, 0, b, _)),
	assertion(\+ person_rule(p_future_speaking_exp, 1000, b, _)),
	assertion(\+ person_rule(square_speaking, 9000, b, _)).

test(future_past_speaking_exp) :-
	grid([start_speaking(1000, b), stop_speaking(9000, b),
	      rule_configuration(p_future_past_speaking_exp, 1000, 3000)]),
	forall(member(T-Expected, [500-(1 - 0.01 ** 0.125),
				  1000-(1 - 0.01 ** 0.25),
				  4000-0.99]),
	       (   value(p_future_past_speaking_exp, T, b, V),
		   assertion(close_to(Expected, V))
	       )),
	assertion(\+ person_rule(p_future_past_speaking_exp, 0, b, _)).

test(constant_activity) :-
	grid([rule_configuration_dynamic(p_const, b, 0.3)]),
	assertion(person_rule(p_const, 0, b, 0.3)),
	assertion(\+ person_rule(p_const, 0, c, _)).

test(head_moving_on_cameras_that_are_their_own_parent) :-
	findall(head_move(T, 1, b, 2), (between(0, 25, I), T is I * 40), M1),
	findall(head_move(T, 2, b, 4), (between(0, 25, I), T is I * 40), M2),
	findall(head_move(T, 3, b, 40), (between(0, 25, I), T is I * 40), M3),
	append([M1, M2, M3], Moves),
	grid([camera(1, 640, 480), camera(2, 640, 480),
	      virtual_camera(1, 7, 2, 320, 240),
	      rule_configuration(p_past_head_moving, 400, 0.01, 0.2)|Moves]),
	    % 10 moves of 4 px over 400 ms on camera 2: 0.1 px/ms.
	value(p_past_head_moving, 800, b, V),
	assertion(close_to((0.1 - 0.01) / 0.19, V)),
	person_rule(p_past_head_moving, 800, b, 10007, V1),
	assertion(close_to((0.05 - 0.01) / 0.19, V1)),
	assertion(\+ person_rule(p_past_head_moving, 800, b, 3, _)).

test(moving_values_below_min_and_above_max) :-
	findall(head_move(T, 1, b, 40), (between(0, 25, I), T is I * 40), Moves),
	grid([camera(1, 640, 480),
	      rule_configuration(p_future_head_moving, 400, 0.5, 0.8),
	      rule_configuration(p_future_past_head_moving, 400, 400, 2, 3)|Moves]),
	value(p_future_head_moving, 0, b, V),
	assertion(close_to(1, V)),
	    % From 800 on there are no moves ahead.
	assertion(\+ person_rule(p_future_head_moving, 1200, b, _)),
	assertion(\+ person_rule(p_future_past_head_moving, 400, b, _)).

test(hand_moving) :-
	findall(hand_move(T, 1, b, 4), (between(0, 25, I), T is I * 40), Moves),
	grid([camera(1, 640, 480),
	      rule_configuration(p_future_past_hand_moving, 400, 400, 0, 0.2)|Moves]),
	value(p_future_past_hand_moving, 400, b, V),
	assertion(close_to(0.5, V)).

test(activity_is_the_best_value_capped_at_one) :-
	grid([start_speaking(0, b), rule_configuration(square_speaking),
	      rule_configuration_dynamic(p_const, b, 0.3),
	      rule_configuration_dynamic(p_const, c, 0.3),
	      rule_configuration_dynamic(s_person_mult, b, 3),
	      rule_configuration_dynamic(s_person_mult, c, 2)]),
	evaluate_person_activity(100, b, A),
	assertion(A =:= 1.0),
	evaluate_person_activity(100, c, C),
	assertion(close_to(0.6, C)),
	assertion(\+ evaluate_person_activity(100, d, _)).

test(no_rule_gives_activity_zero) :-
	grid([rule_configuration_dynamic(s_person_mult, b, 1)]),
	evaluate_person_activity(0, b, A),
	assertion(A == 0).

test(first_person_without_multiplier_ends_the_pass) :-
	grid([person(b), person(c), person(d),
	      rule_configuration_dynamic(s_person_mult, b, 1),
	      rule_configuration_dynamic(s_person_mult, d, 1)]),
	declare_empty(person_activity/3),
	generate_person_activity(80),
	findall(P, person_activity(80, P, _), Persons),
	assertion(Persons == [b]).

    % Prefix sums over the grid give the sums of the window walk, also for
    % windows reaching past the grid, and leave moves off the grid to it.
test(prefix_sums_agree_with_the_window_walk) :-
	set_random(seed(11)),
	findall(F,
		(   between(0, 100, I), T is I * 40,
		    member(C-P, [1-b, 2-b, 1-c]),
		    random(0, 3, R), R > 0,
		    D is random_float * 10,
		    member(Kind, [head_move, hand_move]),
		    F =.. [Kind, T, C, P, D]
		),
		Moves),
	grid([head_move(40, 1, b, 1000), head_move(60, 2, b, 7),
	      hand_move(4040, 1, c, 3)|Moves]),
	findall(S, ( member(C-P, [1-b, 2-b, 1-c, 3-b]),
		     member(M, [head_moves, hand_moves]),
		     member(D, [40, -40]),
		     member(W, [1, 40, 41, 520, 5000]),
		     between(0, 100, I), T is I * 40,
		     window_sum(M, T, D, W, C, P, S) ), Walked),
	with_move_sums(
	    findall(S, ( member(C-P, [1-b, 2-b, 1-c, 3-b]),
			 member(M, [head_moves, hand_moves]),
			 member(D, [40, -40]),
			 member(W, [1, 40, 41, 520, 5000]),
			 between(0, 100, I), T is I * 40,
			 window_sum(M, T, D, W, C, P, S) ), Summed)),
	assertion(\+ nb_current(av_move_sums, sums(_, _, _, _))),
	length(Walked, N),
	assertion(N == 8080),
	assertion(maplist(close_to, Walked, Summed)).

    % The pass over the grid gives every camera-bound rule the values of the
    % plain walk, also on cameras without moves and with several
    % configurations of one rule.
test(pass_values_agree_with_the_walk) :-
	set_random(seed(5)),
	findall(F,
		(   between(0, 100, I), T is I * 40,
		    member(C-P, [1-b, 2-b, 1-c]),
		    random(0, 3, R), R > 0,
		    D is random_float * 10,
		    member(Kind, [head_move, hand_move]),
		    F =.. [Kind, T, C, P, D]
		),
		Moves),
	append(Moves,
	       [head_move(40, 1, b, 500), head_move(40, 1, b, 600),
		hand_move(80, 2, b, 300), hand_move(80, 2, b, 400),
		camera(1, 640, 480), camera(2, 640, 480), camera(3, 640, 480),
		rule_configuration(p_past_head_moving, 400, 0, 0.2),
		rule_configuration(p_past_head_moving, 200, 0.01, 0.3),
		rule_configuration(p_future_head_moving, 520, 0.01, 0.2),
		rule_configuration(p_future_past_head_moving, 400, 200, -0.1, 0.2),
		rule_configuration(p_past_hand_moving, 400, 0.05, 0.1),
		rule_configuration(p_past_hand_moving, 130.5, 0.01, 0.1),
		rule_configuration(p_future_hand_moving, 400, 0, 0.1),
		rule_configuration(p_future_past_hand_moving, 1000, 1000, 0.01, 0.1)],
	       Facts),
	grid(Facts),
	Values = (member(P, [b, c, d]), between(0, 100, I), T is I * 40,
		  findall(R-V, person_rule(R, T, P, V), RVs)),
	findall(RVs, Values, Walked),
	with_move_sums(findall(RVs, Values, Summed)),
	    % Room for two of the six tables only: the others are walked.
	with_move_sums(250, findall(RVs, Values, Budgeted)),
	assertion(maplist(same_values, Walked, Budgeted)),
	findall(RVs, (member(P, [b, c, d]), between(0, 100, I), T is I * 40,
		      findall(R-V, camera_by_camera_rule(R, T, P, V), RVs)), ByCamera),
	length(Walked, N),
	assertion(N == 303),
	assertion(maplist(same_values, Walked, Summed)),
	assertion(maplist(same_values, Walked, ByCamera)),
	    % The activities, from every rule that applies, are the same too.
	forall(member(P, [b, c, d]),
	       assertz(user:rule_configuration_dynamic(s_person_mult, P, 0.7))),
	assertz(user:start_speaking(1000, c)),
	assertz(user:rule_configuration(p_past_speaking_exp, 2000)),
	Activities = (member(P, [b, c, d]), between(0, 100, I), T is I * 40,
		      evaluate_person_activity(T, P, A)),
	findall(A, Activities, Plain),
	with_move_sums(findall(A, Activities, InPass)),
	assertion(maplist(close_to, Plain, InPass)),
	assertion(\+ maplist(==(0), Plain)),
	    % Person d has no moves: only the rules whose Min allows a rate of 0.
	once(person_rule(p_future_past_head_moving, 0, d, V0)),
	assertion(close_to(0.1 / 0.3, V0)),
	assertion(\+ person_rule(p_past_hand_moving, 0, d, _)).

    % The moving and still cameras found once per rule and person in a pass
    % are those of the person's moves, and a later pass finds them anew.
test(pass_cameras_are_found_per_pass) :-
	grid([camera(1, 640, 480), camera(2, 640, 480),
	      head_move(400, 1, b, 4), head_move(400, 2, c, 2),
	      rule_configuration(p_past_head_moving, 400, 0, 10),
	      rule_configuration(p_future_head_moving, 400, -1, 10)]),
	Values = (member(P, [b, c, d]), member(T, [0, 400, 440]),
		  findall(R-V, person_rule(R, T, P, V), RVs)),
	findall(RVs, Values, Walked0),
	with_move_sums(findall(RVs, Values, Summed0)),
	assertion(maplist(same_values, Walked0, Summed0)),
	assertz(user:head_move(440, 1, d, 8)),
	findall(RVs, Values, Walked1),
	with_move_sums(findall(RVs, Values, Summed1)),
	assertion(maplist(same_values, Walked1, Summed1)),
	assertion(Walked0 \== Walked1),
	assertion(nb_getval(av_pass_rule_cameras, none)).

    % Inside a pass, times off the grid and windows in fractions are summed
    % as outside it.
test(pass_off_the_grid_agrees_with_the_walk) :-
	grid([camera(1, 640, 480), camera(2, 640, 480),
	      head_move(400, 1, b, 4), head_move(440, 1, b, 3), head_move(420, 1, b, 9),
	      head_move(400, 2, b, 2),
	      rule_configuration(p_past_head_moving, 80, 0, 10),
	      rule_configuration(p_future_head_moving, 120.5, 0, 10)]),
	Values = (member(T, [360, 380, 400, 420, 440, 460.0]),
		  findall(R-V, person_rule(R, T, b, V), RVs)),
	findall(RVs, Values, Walked),
	with_move_sums(findall(RVs, Values, Summed)),
	assertion(maplist(same_values, Walked, Summed)),
	assertion(\+ maplist(==([]), Walked)).

    % The window sums kept for a step follow new moves at once.
test(kept_sums_follow_new_moves) :-
	grid([camera(1, 640, 480), head_move(400, 1, b, 4),
	      rule_configuration(p_past_head_moving, 400, 0, 1)]),
	person_rule(p_past_head_moving, 400, b, V1),
	assertion(close_to(0.01, V1)),
	assertz(user:head_move(360, 1, b, 8)),
	person_rule(p_past_head_moving, 400, b, V2),
	assertion(close_to(0.03, V2)),
	assertz(user:head_move(360, 1, c, 8)),
	person_rule(p_past_head_moving, 400, c, V3),
	assertion(close_to(0.02, V3)).

    % The camera-bound rules as the greatest value of the rule on each
    % camera that is its own parent.
camera_by_camera_rule(Rule, T, P, Value) :-
	member(Rule, [p_past_head_moving, p_future_head_moving,
		      p_future_past_head_moving, p_past_hand_moving,
		      p_future_hand_moving, p_future_past_hand_moving]),
	findall(V, ( member(C, [1, 2, 3, -1]), person_rule(Rule, T, P, C, V) ), Vs),
	Vs \== [],
	max_list(Vs, Value).

same_values(RVs1, RVs2) :-
	pairs_keys_values(RVs1, Rules, Values1),
	pairs_keys_values(RVs2, Rules, Values2),
	maplist(close_to, Values1, Values2).

:- end_tests(person_rules).

:- begin_tests(visibility).

    % Head centre (X, Y) of person b, seen on camera 1 at every grid point
    % of the windows around 1000.
steady_head(X, Y, Facts) :-
	findall(H, ( between(0, 50, I), T is I * 40, head_at(T, 1, 1, b, X, Y, H) ), Facts).

visible_world(X, Y, More) :-
	steady_head(X, Y, Heads),
	append([[camera(1, 640, 480), camera(3, 640, 480),
		 rule_configuration(s_person_visible_window, 520, 520)],
		Heads, More], Facts),
	grid(Facts).

test(edges_of_the_rectangle) :-
	forall(member(X-Y-Visible, [0-100-true, 639-100-true, 640-100-false,
				    320-0-true, 320-479-true, 320-480-false]),
	       (   visible_world(X, Y, []),
		   (   Visible == true
		   ->  assertion(person_visible(1000, b, 1, _))
		   ;   assertion(\+ person_visible(1000, b, 1, _))
		   )
	       )).

test(scores) :-
	forall(member(X-Y-Expected, [320-0-1, 0-0-0.5, 320-240-0.75,
				     160-120-0.625]),
	       (   visible_world(X, Y, []),
		   person_visible(1000, b, 1, V),
		   assertion(close_to(Expected, V))
	       )).

test(mean_over_both_windows) :-
	findall(H, ( between(0, 50, I), T is I * 40,
		     ( T < 1000 -> X = 100 ; X = 300 ),
		     head_at(T, 1, 1, b, X, 0, H) ), Heads),
	grid([camera(1, 640, 480),
	      rule_configuration(s_person_visible_window, 520, 520)|Heads]),
	    % 13 points ahead at 300 (1000 included), 13 behind: 12 at 100.
	future_past_person_position(1000, b, 1, MX, MY),
	assertion(close_to((13 * 300 + 12 * 100 + 300) / 26, MX)),
	assertion(close_to(0, MY)),
	assertion(\+ future_past_person_position(1000, c, 1, _, _)).

test(camera_3_weighs_height_by_half) :-
	findall(H, ( between(0, 50, I), T is I * 40, head_at(T, 3, 1, b, 320, 240, H) ), Heads),
	grid([camera(3, 640, 480),
	      rule_configuration(s_person_visible_window, 520, 520)|Heads]),
	person_visible(1000, b, 3, V),
	assertion(close_to((1 + 0.75) / 2, V)).

test(virtual_camera_rectangle) :-
	visible_world(480, 120, [virtual_camera(1, 7, 2, 480, 120),
				 virtual_camera(1, 8, 2, 160, 120)]),
	    % The rectangle is (320, 0) to (640, 240).
	person_visible(1000, b, 10007, V),
	assertion(close_to(0.75, V)),
	assertion(\+ person_visible(1000, b, 10008, _)),
	assertion(\+ future_past_person_position(1000, b, 10007, _, _)).

test(moving_camera_shows_its_own_person_only) :-
	steady_head(480, 120, Heads),
	findall(head(T, 1, 2, X, Y, A, B, C, D, c),
		member(head(T, 1, 1, X, Y, A, B, C, D, b), Heads), Others),
	append(Heads, Others, All),
	grid([camera(1, 640, 480),
	      rule_configuration(s_person_visible_window, 520, 520),
	      virtual_camera(1, 201, 2, 480, 120)|All]),
	assertion(person_visible(1000, b, 10201, _)),
	assertion(\+ person_visible(1000, c, 10201, _)).

test(fixed_visibility_and_state) :-
	grid([fixed_visible(b, 1, 0.8), fixed_visible(b, 1, 0.1),
	      fixed_visibility_regarding_state(1, [c, b], [sit, move], 2),
	      fixed_visibility_regarding_state(1, [b], [sit], 0.5),
	      fixed_visibility_regarding_state(2, [b], [other], -1),
	      fixed_visible(b, 2, 0.4),
	      movement(100, b, sit), movement(200, b, other)]),
	person_visible(0, b, 1, Unknown),
	assertion(Unknown =:= 0.8),
	person_visible(150, b, 1, Sitting),
	assertion(Sitting =:= 1),
	person_visible(250, b, 1, Other),
	assertion(Other =:= 0.8),
	person_visible(250, b, 2, Clamped),
	assertion(Clamped =:= 0).

    % One walk for all cameras gives the means of the window walk of each
    % camera, with gaps, several heads at a time and other persons around.
test(means_agree_with_the_window_walk) :-
	set_random(seed(3)),
	findall(head(T, C, O, X, Y, 0, 0, 0, 0, P),
		(   between(0, 60, I), T is I * 40,
		    member(C, [1, 2, 3]), member(P, [b, c]), member(O, [1, 2]),
		    random(0, 3, R), R > 0,
		    X is random(640), Y is random_float * 480
		),
		Heads),
	    % Windows in whole milliseconds, and in fractions.
	forall(member(Past-Future, [200-330, 200.5-330.0]),
	       (   grid([rule_configuration(s_person_visible_window, Past, Future)|Heads]),
		   means_agree(Past, Future)
	       )).

means_agree(Past, Future) :-
	forall(( between(0, 60, I), T is I * 40, member(P, [b, c, d]),
		 member(C, [1, 2, 3, 4]) ),
	       (   head_positions(T, 40, Future, C, P, F),
		   head_positions(T, -40, Past, C, P, B),
		   append(F, B, Positions),
		   (   Positions == []
		   ->  assertion(\+ mean_head_position(T, P, C, _, _))
		   ;   findall(X, member((X, _), Positions), Xs),
		       findall(Y, member((_, Y), Positions), Ys),
		       sum_list(Xs, SX), sum_list(Ys, SY), length(Xs, N),
		       mean_head_position(T, P, C, MX, MY),
		       assertion(close_to(SX / N, MX)),
		       assertion(close_to(SY / N, MY))
		   )
	       )).

    % The means kept for a step follow new head facts and windows at once.
test(kept_means_follow_changes) :-
	visible_world(320, 0, []),
	person_visible(1000, b, 1, V1),
	assertion(close_to(1, V1)),
	retractall(user:head(_, _, _, _, _, _, _, _, _, _)),
	steady_head(0, 0, Heads),
	forall(member(H, Heads), assertz(user:H)),
	person_visible(1000, b, 1, V2),
	assertion(close_to(0.5, V2)),
	retractall(user:head(T, _, _, _, _, _, _, _, _, _)),
	forall(( member(H, Heads), arg(1, H, T), T > 1600 ), assertz(user:H)),
	assertion(\+ person_visible(1000, b, 1, _)),
	retract(user:rule_configuration(s_person_visible_window, _, _)),
	assertz(user:rule_configuration(s_person_visible_window, 0, 1000)),
	assertion(person_visible(1000, b, 1, _)).

    % The prefix sums give exactly the walk's means: random whole-number
    % heads with gaps, several heads at a time, windows reaching off the
    % grid; a person with a fractional centre is left to the walk.
test(prefix_means_are_the_walk_means) :-
	set_random(seed(13)),
	findall(head(T, C, O, X, Y, 0, 0, 0, 0, P),
		(   between(0, 60, I), T is I * 40,
		    member(C, [1, 2, 3]), member(P, [b, c]), member(O, [1, 2]),
		    random(0, 3, R), R > 0,
		    X is random(640), Y is random(480)
		),
		Heads),
	forall(member(Past-Future, [520-520, 200-330, 0-80, 41-0]),
	       (   grid([rule_configuration_dynamic(s_mode, offline),
			 head(400, 1, 1, 10.5, 20, 0, 0, 0, 0, d)|Heads]),
		   build_head_prefix,
		   head_generation(G),
		   forall(( between(-2, 62, I), T is I * 40, member(P, [b, c, d, e]) ),
			  prefix_agrees(T, P, Past, Future, G, P == d))
	       )).

prefix_agrees(T, P, Past, Future, G, Walked) :-
	person_head_means(T, P, Past, Future, Walk),
	(   Walked
	->  assertion(\+ prefix_head_means(T, P, Past, Future, G, _))
	;   prefix_head_means(T, P, Past, Future, G, Prefix),
	    msort(Walk, W), msort(Prefix, F),
	    assertion(W == F)
	).

    % The heads' generation read once for the scoring of a step gives the
    % means read without it.
test(scoring_heads_agree) :-
	visible_world(320, 100, [person_activity(1000, b, 1), person(b),
				 rule_configuration(c_person_activity)]),
	findall(C-V, ( member(C, [1, 3]), person_visible(1000, b, C, V) ), Plain),
	setup_call_cleanup(scoring_activities(1000),
			   findall(C-V, ( member(C, [1, 3]), person_visible(1000, b, C, V) ), Scored),
			   nb_setval(av_scoring_heads, none)),
	assertion(Plain == Scored),
	assertion(Plain \== []).

    % The sums hold after the collector drops the heads below its limit,
    % for the windows above it only, and not after any other change.
test(prefix_means_follow_the_collector) :-
	steady_head(100, 50, Heads),
	grid([rule_configuration_dynamic(s_mode, offline),
	      camera(1, 640, 480),
	      rule_configuration(s_person_visible_window, 520, 520),
	      rule_configuration(s_garbage_collector, 1000)|Heads]),
	build_head_prefix,
	retractall(user:garbage_collector_limit(_)),
	garbage_collect_grid_facts(1000),
	head_generation(G1),
	assertion(prefix_head_means(1480, b, 520, 520, G1, [1-(100, 50)])),
	assertion(\+ prefix_head_means(1440, b, 520, 520, G1, _)),
	assertz(user:head(1600, 2, 1, 0, 0, 0, 0, 0, 0, b)),
	head_generation(G2),
	assertion(\+ prefix_head_means(1480, b, 520, 520, G2, _)),
	mean_head_position(1600, b, 2, MX, _),
	assertion(MX =:= 0),
	    % Sums over another grid are not the walk's.
	build_head_prefix,
	head_generation(G3),
	retract(user:step(40)),
	assertz(user:step(80)),
	assertion(\+ prefix_head_means(1480, b, 520, 520, G3, _)).


:- end_tests(visibility).
