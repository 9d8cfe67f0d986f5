% Tests of the rule base's entry points: the import of the host's event
% facts, the working modes, init's steps and its printed lines, main_step.
% Needs the whole rule base and tests/fixtures/rules_persons/world.pl.

grid(Begin, End, Step, [begin(Begin), end(End), step(Step)]).

one_of_each_kind([
	event_prezentation_exchange(100, [(camera, 2)]),
	event_head(200, [(camera, 1), (object, 7), (centerx, 10), (centery, 20),
			 (minx, 5), (miny, 15), (maxx, 15), (maxy, 25), (person, b)]),
	event_hand(300, [(camera, 1), (object, 8), (centerx, 30), (centery, 40),
			 (minx, 25), (miny, 35), (maxx, 35), (maxy, 45), (person, c)]),
	event_silverscreen(400, [(camera, 2), (x1, 1), (y1, 2), (x2, 3), (y2, 4),
				 (x3, 5), (y3, 6), (x4, 7), (y4, 8)]),
	event_prezentation_board(500, [(camera, 3), (x1, 11), (y1, 12), (x2, 13),
				       (y2, 14), (x3, 15), (y3, 16), (x4, 17),
				       (y4, 18)]),
	event_teacher(600, [(camera, 1), (object, 9), (centerx, 50), (centery, 60),
			    (divergencex, 0.5), (divergencey, 0.25), (size, 1600)]),
	event_start_speaking(700, [(person, anna)]),
	event_stop_speaking(800, [(person, anna)]),
	event_sit(900, [(individual, b)]),
	event_off_camera(1000, [(individual, b)]),
	event_take_notes(1100, [(individual, b)]),
	event_stand_whiteboard(1200, [(individual, b)]),
	event_stand_screen(1300, [(individual, b)]),
	event_other(1400, [(individual, b)]),
	event_move(1500, [(individual, anna)])
	]).

imported_facts(Facts) :-
	findall(F,
		(   member(F, [slide(_, _), head(_, _, _, _, _, _, _, _, _, _),
			       hand(_, _, _, _, _, _, _, _, _, _),
			       silverscreen(_, _, _, _, _, _, _, _, _, _),
			       teacher(_, _, _, _, _, _, _, _), start_speaking(_, _),
			       stop_speaking(_, _), movement(_, _, _)]),
		    call(F)
		),
		Facts).

quietly_imported(Facts, Printed) :-
	printed(import, Printed),
	imported_facts(Facts).

:- begin_tests(import).

test(every_kind, Facts == [
	slide(100, 2),
	head(200, 1, 7, 10, 20, 5, 15, 15, 25, b),
	hand(300, 1, 8, 30, 40, 25, 35, 35, 45, c),
	silverscreen(400, 2, 1, 2, 3, 4, 5, 6, 7, 8),
	silverscreen(500, 3, 11, 12, 13, 14, 15, 16, 17, 18),
	teacher(600, 1, 9, 50, 60, 0.5, 0.25, 1600),
	start_speaking(700, a),
	stop_speaking(800, a),
	movement(900, b, sit), movement(1000, b, off_camera),
	movement(1100, b, take_notes), movement(1200, b, stand_whiteboard),
	movement(1300, b, stand_screen), movement(1400, b, other),
	movement(1500, a, move)]) :-
	one_of_each_kind(Events),
	world([rule_configuration_dynamic(s_mode, offline),
	       fixed_person_translate(anna, a)|Events]),
	quietly_imported(Facts, Printed),
	assertion(Printed == "importing... done.\n").

test(first_pair_of_a_name_counts) :-
	get_parameter([(person, b), (camera, 1), (person, c)], person, P),
	assertion(P == b),
	assertion(\+ get_parameter([(camera, 1)], person, _)),
	assertion(\+ get_parameter([(person, b)], person, c)).

test(untranslated_names_stay) :-
	world([event_start_speaking(10, [(person, bob)])]),
	printed(import, _),
	assertion(start_speaking(10, bob)).

    % A document without some kinds and a configuration without renamings:
    % nothing is printed but the progress, nothing raises.
test(missing_kinds_and_translation_are_quiet, Facts == [stop_speaking(5, x)]) :-
	world([event_stop_speaking(5, [(person, x)])]),
	abolish(user:fixed_person_translate/2),
	call_cleanup(
	    messages(quietly_imported(Facts, Printed), Messages),
	    dynamic(user:fixed_person_translate/2)),
	assertion(Printed == "importing... done.\n"),
	assertion(Messages == []).

    % The heads before the faulty one stay; no later kind is imported.
test(missing_parameter_stops_the_import, Facts == [
	slide(1, 2), head(2, 1, 7, 10, 20, 5, 15, 15, 25, b)]) :-
	world([event_prezentation_exchange(1, [(camera, 2)]),
	       event_head(2, [(camera, 1), (object, 7), (centerx, 10),
			      (centery, 20), (minx, 5), (miny, 15), (maxx, 15),
			      (maxy, 25), (person, b)]),
	       event_head(3, [(camera, 1), (object, 7), (centerx, 10),
			      (centery, 20), (minx, 5), (miny, 15), (maxx, 15),
			      (maxy, 25)]),
	       event_head(4, [(camera, 1), (object, 7), (centerx, 10),
			      (centery, 20), (minx, 5), (miny, 15), (maxx, 15),
			      (maxy, 25), (person, b)]),
	       event_hand(5, [(camera, 1), (object, 8), (centerx, 30),
			      (centery, 40), (minx, 25), (miny, 35), (maxx, 35),
			      (maxy, 45), (person, c)]),
	       event_start_speaking(6, [(person, b)])]),
	printed(assertion(\+ import), Printed),
	assertion(Printed == "importing..."),
	imported_facts(Facts).

test(import_clears_earlier_facts, Facts == [slide(7, 1)]) :-
	world([slide(1, 9), head(1, 1, 1, 1, 1, 1, 1, 1, 1, z),
	       event_prezentation_exchange(7, [(camera, 1)])]),
	printed(import, _),
	imported_facts(Facts).

test(realtime_drops_the_observations, Left == [4, 900]) :-
	one_of_each_kind(Events),
	world([rule_configuration_dynamic(s_mode, realtime),
	       event_sit(4, [(individual, b)])|Events]),
	init_import,
	findall(T, event_sit(T, _), Left),
	assertion(\+ event_head(_, _)),
	assertion(\+ event_prezentation_exchange(_, _)),
	assertion(\+ event_start_speaking(_, _)).

test(offline_keeps_the_observations) :-
	one_of_each_kind(Events),
	world([rule_configuration_dynamic(s_mode, offline)|Events]),
	init_import,
	assertion(event_head(200, _)).

:- end_tests(import).

:- begin_tests(modes).

test(no_mode_matches_nothing) :-
	world([]),
	assertion(\+ test_mode([offline])),
	assertion(\+ test_mode([offline, half_realtime, realtime])).

test(mode_in_list) :-
	forall(member(Mode-In-Out, [offline-[offline, half_realtime]-[realtime],
				    half_realtime-[half_realtime]-[offline],
				    realtime-[half_realtime, realtime]-[offline, half_realtime]]),
	       (   world([rule_configuration_dynamic(s_mode, Mode)]),
		   assertion(test_mode(In)),
		   assertion(\+ test_mode(Out))
	       )).

:- end_tests(modes).

:- begin_tests(init).

speaking_meeting(Mode, Facts) :-
	grid(0, 400, 40, Grid),
	append([[camera(1, 640, 480), camera(2, 640, 480),
		 rule_configuration_dynamic(s_mode, Mode),
		 rule_configuration_dynamic(s_person_mult, b, 1),
		 rule_configuration(p_past_speaking_exp, 2000),
		 event_start_speaking(100, [(person, b)]),
		 event_stop_speaking(300, [(person, b)])],
		Grid], Facts).

test(offline_progress_lines) :-
	speaking_meeting(offline, Facts),
	world(Facts),
	printed(init, Printed),
	split_string(Printed, "\n", "", Lines),
	assertion(Lines == ["importing... done.", "import esf... done.",
			    "generating head_move... done.",
			    "generating head_move... done.",
			    "generating persons... done.",
			    "generating persons actvity... done.", ""]).

test(without_mode_nothing_is_precomputed) :-
	speaking_meeting(offline, Facts0),
	subtract(Facts0, [rule_configuration_dynamic(s_mode, offline)], Facts),
	world(Facts),
	printed(init, Printed),
	assertion(Printed == "importing... done.\nimport esf... done.\n"),
	assertion(start_speaking(100, b)),
	assertion(\+ person(_)),
	assertion(person_count(0)),
	assertion(\+ person_activity(_, _, _)).

test(offline_computes_activity_everywhere) :-
	speaking_meeting(offline, Facts),
	world(Facts),
	printed(init, _),
	aggregate_all(count, person_activity(_, b, _), Count),
	assertion(Count == 11),
	person_activity(200, b, A),
	assertion(close_to(1 - exp(-log(100) * 100 / 2000), A)),
	assertion(person_activity(0, b, 0)).

test(half_realtime_leaves_activity_to_the_steps) :-
	speaking_meeting(half_realtime, Facts),
	world(Facts),
	printed(init, Printed),
	assertion(\+ sub_string(Printed, _, _, _, "actvity")),
	assertion(person(b)),
	assertion(\+ person_activity(_, _, _)).

test(realtime_imports_no_observations) :-
	speaking_meeting(realtime, Facts),
	world(Facts),
	printed(init, _),
	assertion(\+ start_speaking(_, _)),
	assertion(\+ person(_)),
	assertion(person_count(0)).

test(every_dynamic_fact_exists) :-
	speaking_meeting(offline, Facts),
	world(Facts),
	printed(init, _),
	forall(member(Name/Arity,
		      [output/3, outputz/3, last_output_actual/3, model_state/1,
		       person/1, person_count/1, person_activity/3, head/10,
		       hand/10, head_move/4, hand_move/4, start_speaking/2,
		       stop_speaking/2, movement/3, slide/2, silverscreen/10,
		       teacher/8, virtual_camera/5, virtual_camera_size/4,
		       moving_virtual_camera/8, perspective_virtual_camera/10,
		       head_full_positions_static/6, temp_configuration/2,
		       eval_value/2, rule_configuration_user/2,
		       rule_configuration_user/3]),
	       (   functor(Head, Name, Arity),
		   assertion(catch((call(Head) ; true), _, fail))
	       )),
	assertion(model_state(undefined)).

test(setup_line_and_answer_agree) :-
	speaking_meeting(offline, Facts),
	world([rule_configuration(setup, composer, 'Basic'),
	       rule_configuration(setup, 'Ratio', 1.5),
	       rule_configuration(setup, path, 'c:\\video\\a.avi')|Facts]),
	printed(init, Printed),
	assertion(sub_string(Printed, _, _, _,
			     "event_setup(0, [(composer, Basic), (Ratio, 1.5), (path, c:\\video\\a.avi)]).\n")),
	setup_events(Pairs),
	assertion(Pairs == [(composer, 'Basic'), ('Ratio', 1.5),
			    (path, 'c:\\video\\a.avi')]).

test(no_setup_pairs, fail) :-
	world([]),
	setup_events(_).

test(event_line) :-
	printed(export(output, 1200, [('Camera', 2), (effect1, fade),
				      (fadecolor, '0x00ffffff'), ('x y', "s")]),
		Line),
	assertion(Line == "event_output(1200, [(Camera, 2), (effect1, fade), (fadecolor, 0x00ffffff), (x y, s)]).\n"),
	printed(export(setup, 0, []), Empty),
	assertion(Empty == "event_setup(0, []).\n").

test(fixed_seed_repeats_the_draws) :-
	speaking_meeting(offline, Facts),
	world(Facts),
	printed(init_main, _),
	findall(X, (between(1, 5, _), X is random(1000000)), First),
	printed(init_main, _),
	findall(X, (between(1, 5, _), X is random(1000000)), Second),
	assertion(First == Second).

    % The random choice among equal cameras is the same in every run.
test(random_choice_repeats) :-
	grid(0, 400, 40, Grid),
	findall(Cameras,
		(   between(1, 3, _),
		    world([camera(1, 640, 480), camera(2, 640, 480),
			   camera(3, 640, 480), camera(4, 640, 480),
			   rule_configuration(c_random_camera)|Grid]),
		    printed(init, _),
		    printed(forall(grid_time(T), ignore(main_step(T, _))), _),
		    findall(C, output(_, C, _), Cameras)
		),
		Runs),
	assertion(Runs = [[_], Same, Same]),
	assertion(Runs = [Same|_]).

test(configured_seed) :-
	speaking_meeting(offline, Facts),
	world([rule_configuration(s_random_seed, 1)|Facts]),
	printed(init_main, _),
	X1 is random(1000000),
	world([rule_configuration(s_random_seed, 2)|Facts]),
	printed(init_main, _),
	X2 is random(1000000),
	assertion(X1 =\= X2).

test(teacher_heads_replace_document_heads) :-
	grid(0, 80, 40, Grid),
	world([rule_configuration_dynamic(s_mode, offline),
	       event_head(0, [(camera, 1), (object, 1), (centerx, 1), (centery, 1),
			      (minx, 0), (miny, 0), (maxx, 2), (maxy, 2),
			      (person, c)]),
	       event_teacher(40, [(camera, 1), (object, 3), (centerx, 100),
				  (centery, 50), (divergencex, 1),
				  (divergencey, 1), (size, 2000)]),
	       camera(1, 640, 480)|Grid]),
	printed(init, _),
	findall(T-P, head(T, 1, P), Heads),
	assertion(Heads == [40-a, 80-a]),
	assertion(findall(P, person(P), [a])),
	assertion(person_count(1)).

test(no_input_document, error(existence_error(procedure, begin/1), _)) :-
	world([]),
	abolish(user:begin/1),
	printed(init, _).

% A timeline alone: the grid, speech, no camera/3 facts (none asserted, or
% the predicate unknown) ends init with the line that says so.
test(document_without_sources, error(existence_error(source, camera), _)) :-
	grid(0, 400, 40, Grid),
	world([event_start_speaking(100, [(person, b)])|Grid]),
	printed(init, _).

test(document_without_sources_unknown_camera,
     error(existence_error(source, camera), _)) :-
	grid(0, 400, 40, Grid),
	world(Grid),
	abolish(user:camera/3),
	printed(init, _).

    % With every configuration predicate declared but no facts, no camera
    % has a score and there is no output at all.
test(empty_configuration_answers_nothing) :-
	grid(0, 200, 40, Grid),
	world([camera(1, 640, 480), camera(2, 640, 480)|Grid]),
	printed(init, _),
	forall(grid_time(T), assertion(\+ main_step(T, _))),
	assertion(\+ output(_, _, _)).

test(main_step_answers_changes_only) :-
	grid(0, 200, 40, Grid),
	world([camera(1, 640, 480), camera(2, 640, 480),
	       rule_configuration_dynamic(c_const, 2, 1),
	       rule_configuration_dynamic(s_mode, offline)|Grid]),
	printed(init, _),
	printed(main_step(0, Answer), Line),
	assertion(Answer == [('Camera', 2)]),
	assertion(Line == "event_output(0, [(Camera, 2)]).\n"),
	assertion(\+ main_step(40, _)).

    % Realtime: observations arrive while the steps run; each step makes the
    % presenter's heads and the moves of its own time.
test(realtime_steps_generate_heads_and_moves) :-
	speaking_meeting(realtime, Facts),
	world(Facts),
	printed(init, _),
	assertz(user:teacher(40, 1, 5, 100, 200, 1, 1, 2000)),
	assertz(user:hand(40, 1, 1, 10, 10, 0, 0, 0, 0, b)),
	assertz(user:hand(80, 1, 1, 13, 14, 0, 0, 0, 0, b)),
	real_time_generate(40),
	assertz(user:teacher(80, 1, 5, 106, 208, 1, 1, 2000)),
	real_time_generate(80),
	findall(T-X, head(T, 1, 5, X, _, _, _, _, _, a), Heads),
	assertion(Heads == [40-100, 80-106]),
	assertion(person(a)),
	head_move(80, 1, a, D),
	assertion(close_to(10, D)),
	hand_move(80, 1, b, H),
	assertion(close_to(5, H)),
	assertion(\+ head_move(40, _, _, _)).

test(offline_steps_generate_nothing) :-
	speaking_meeting(offline, Facts),
	world(Facts),
	printed(init, _),
	assertz(user:teacher(40, 1, 5, 100, 200, 1, 1, 2000)),
	real_time_generate(40),
	assertion(\+ head(40, _, _, _, _, _, _, _, _, _)).

    % Half realtime: the activity of a grid point is made by its step.
test(half_realtime_step_makes_the_activity) :-
	speaking_meeting(half_realtime, Facts),
	world([rule_configuration(c_person_activity), fixed_visible(b, 1, 1)|Facts]),
	printed(init, _),
	printed(main_step(200, Answer), _),
	assertion(Answer = [('Camera', 1)|_]),
	person_activity(200, b, A),
	assertion(close_to(1 - exp(-log(100) * 100 / 2000), A)),
	assertion(\+ person_activity(160, _, _)).

:- end_tests(init).

:- begin_tests(caches).

    % Every key that a rule hands to nb_setval/2, nb_getval/2 or
    % nb_current/2 is listed once by cache_key/2, and every listed key is used.
test(every_cache_key_is_listed_once) :-
	findall(Key,
		(   rule_clause_body(Body),
		    sub_term(Goal, Body),
		    cache_goal_key(Goal, Key)
		),
		Used0),
	sort(Used0, Used),
	findall(Key, cache_key(Key, _), Listed0),
	msort(Listed0, Listed),
	assertion(Used == Listed).

test(a_pass_resets_its_caches_when_its_goal_raises) :-
	grid(0, 400, 40, Grid),
	world([camera(1, 640, 480), head_move(40, 1, b, 3)|Grid]),
	catch(with_move_sums(throw(stop)), stop, true),
	forall(cache_key(Key, pass), assertion(nb_getval(Key, none))).

rule_clause_body(Body) :-
	current_predicate(user:Name/Arity),
	functor(Head, Name, Arity),
	\+ predicate_property(user:Head, imported_from(_)),
	predicate_property(user:Head, dynamic),
	clause(user:Head, Body).

cache_goal_key(Goal, Key) :-
	compound(Goal),
	compound_name_arity(Goal, Name, 2),
	memberchk(Name, [nb_setval, nb_getval, nb_current]),
	arg(1, Goal, Key),
	atom(Key).

:- end_tests(caches).
