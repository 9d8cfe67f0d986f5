init :-
	%! init is det.
	%
	%  The host's init, once after the facts are exported: imports the
	%  events and makes what the working mode computes before the steps.
	declare_empty(rule_configuration_user/3),
	declare_empty(rule_configuration_user/2),
	declare_empty(eval_value/2),
	require_sources,
	init_import,
	    % A missing parameter stops the import; the rest of init still runs.
	(   import
	->  true
	;   true
	),
	forall(custom_init, true),
	init_head,
	init_hand,
	init_persons,
	init_virtual_cameras,
	init_person_activity,
	init_main.

%! require_sources is det.
%
%  Every rule of the base directs sources, the host's camera/3 facts: a
%  document without any (an RTTM, Transcriber or ANVIL timeline alone)
%  ends init with an error that says so, not later with whatever rule
%  first asks for a camera. Without a document at all (no begin/1 from
%  the host) the grid's own error comes as before.
require_sources :-
	(   \+ catch(begin(_), error(existence_error(procedure, _), _), fail)
	->  true
	;   catch(camera(_, _, _), error(existence_error(procedure, _), _), fail)
	->  true
	;   throw(error(existence_error(source, camera),
			context(init/0, 'the document has no sources: a timeline alone (RTTM, Transcriber, ANVIL) gives none; tools/meeting/build_meeting.py makes a meeting of it with a room\'s cameras')))
	).

%! init_import is det.
%
%  The event facts the host exported, dropped in realtime mode: there the
%  observations are produced step by step, not read from the document.
init_import :-
	(   test_mode([realtime])
	->  forall(realtime_event_kind(Kind),
		   (   functor(Event, Kind, 2),
		       retractall(Event)
		   ))
	;   true
	).

%! realtime_event_kind(?Kind) is nondet.
realtime_event_kind(event_head).
realtime_event_kind(event_hand).
realtime_event_kind(event_start_speaking).
realtime_event_kind(event_stop_speaking).
realtime_event_kind(event_teacher).
realtime_event_kind(event_silverscreen).
realtime_event_kind(event_prezentation_board).
realtime_event_kind(event_prezentation_exchange).

%! import is semidet.
%
%  Converts the host's event facts into the rule base's own facts, kind by
%  kind in import_kind/3 order. Fails, keeping what was converted so far,
%  at the first event that lacks a parameter its kind reads.
import :-
	forall(imported_fact(Name/Arity), declare_empty(Name/Arity)),
	write_begin(importing),
	forall(import_kind(Kind, Names, Build),
	       import_events(Kind, Names, Build)),
	init_import,
	write_done.

%! imported_fact(?Name/Arity) is nondet.
imported_fact(head/10).
imported_fact(hand/10).
imported_fact(start_speaking/2).
imported_fact(stop_speaking/2).
imported_fact(movement/3).
imported_fact(silverscreen/10).
imported_fact(teacher/8).
imported_fact(slide/2).

%! import_kind(?EventKind, ?ParameterNames, ?Build) is nondet.
%
%  Build is the functor of the fact made of the time and the values,
%  translate(Functor) when the one value is a person to translate, or
%  movement(State).
import_kind(event_prezentation_exchange, [camera], slide).
import_kind(event_head, [camera, object, centerx, centery, minx, miny, maxx, maxy, person], head).
import_kind(event_hand, [camera, object, centerx, centery, minx, miny, maxx, maxy, person], hand).
import_kind(event_silverscreen, [camera, x1, y1, x2, y2, x3, y3, x4, y4], silverscreen).
import_kind(event_prezentation_board, [camera, x1, y1, x2, y2, x3, y3, x4, y4], silverscreen).
import_kind(event_teacher, [camera, object, centerx, centery, divergencex, divergencey, size], teacher).
import_kind(event_start_speaking, [person], translate(start_speaking)).
import_kind(event_stop_speaking, [person], translate(stop_speaking)).
import_kind(event_sit, [individual], movement(sit)).
import_kind(event_off_camera, [individual], movement(off_camera)).
import_kind(event_take_notes, [individual], movement(take_notes)).
import_kind(event_stand_whiteboard, [individual], movement(stand_whiteboard)).
import_kind(event_stand_screen, [individual], movement(stand_screen)).
import_kind(event_other, [individual], movement(other)).
import_kind(event_move, [individual], movement(move)).

%! import_events(+Kind, +Names, +Build) is semidet.
%
%  A kind the document does not have was never asserted by the host: it
%  contributes nothing, without the engine's warnings for unknown calls.
import_events(Kind, Names, Build) :-
	(   current_predicate(Kind/2)
	->  forall(call(Kind, Time, Parameters),
		   (   maplist(get_parameter(Parameters), Names, Values),
		       import_fact(Build, Time, Values)
		   ))
	;   true
	).

%! import_fact(+Build, +Time, +Values) is det.
import_fact(translate(Functor), Time, [Name]) :-
	!,
	person_translate(Name, Person),
	Fact =.. [Functor, Time, Person],
	assertz(Fact).
import_fact(movement(State), Time, [Name]) :-
	!,
	person_translate(Name, Person),
	assertz(movement(Time, Person, State)).
import_fact(Functor, Time, Values) :-
	Fact =.. [Functor, Time|Values],
	assertz(Fact).

%! get_parameter(+Parameters, +Name, -Value) is semidet.
%
%  The value of the first pair named Name.
get_parameter(Parameters, Name, Value) :-
	memberchk((Name, Found), Parameters),
	Value = Found.

%! person_translate(+Name, -Person) is det.
%
%  Only used while importing, where a configuration without renamings
%  need not define fixed_person_translate/2.
person_translate(Name, Person) :-
	(   current_predicate(fixed_person_translate/2),
	    fixed_person_translate(Name, Translated)
	->  Person = Translated
	;   Person = Name
	).

%! custom_init is det.
%
%  Heads of the presenter, made from the teacher observations; the heads
%  of the document are dropped.
custom_init :-
	write_begin('import esf'),
	retractall(head(_, _, _, _, _, _, _, _, _, _)),
	declare_empty(person/1),
	declare_empty(tmp_last_time/2),
	forall(grid_time(Time), generate_esf_heads(Time)),
	write_done.

%! init_head is det.
init_head :-
	declare_empty(head_move/4),
	(   test_mode([offline, half_realtime])
	->  write_begin('generating head_move'),
	    once(step(Step)),
	    forall(grid_time(Time), generate_all_moves(head_move, Time, Step)),
	    write_done
	;   true
	).

%! init_hand is det.
%
%  Prints the head-move progress text as well: the progress lines of a
%  run are the same whatever observations it has.
init_hand :-
	declare_empty(hand_move/4),
	(   test_mode([offline, half_realtime])
	->  write_begin('generating head_move'),
	    once(step(Step)),
	    forall(grid_time(Time), generate_all_moves(hand_move, Time, Step)),
	    write_done
	;   true
	).

%! init_persons is det.
init_persons :-
	(   test_mode([offline, half_realtime])
	->  generate_all_persons
	;   true
	),
	update_person_count.

%! init_person_activity is det.
init_person_activity :-
	declare_empty(person_activity/3),
	(   test_mode([offline])
	->  write_begin('generating persons actvity'),
	    with_move_sums(forall(grid_time(Time), generate_person_activity(Time))),
	    write_done
	;   true
	).

%! init_main is det.
%
%  Also run on its own before each evaluation run of an interactive session.
init_main :-
	declare_empty(output/3),
	declare_empty(outputz/3),
	declare_empty(temp_configuration/2),
	declare_empty(last_output_actual/3),
	set_random_seed,
	set_model_state(undefined),
	(   setup_events(Pairs)
	->  export(setup, 0, Pairs)
	;   true
	),
	(   test_mode([half_realtime, realtime])
	->  retractall(person_activity(_, _, _))
	;   true
	),
	build_head_prefix.

%! set_random_seed is det.
%
%  The tie-break between equal cameras draws at random; a fixed seed keeps
%  two runs of the same meeting identical.
set_random_seed :-
	(   rule_configuration(s_random_seed, Seed)
	->  true
	;   default_random_seed(Seed)
	),
	set_random(seed(Seed)).

default_random_seed(4711).

%! setup_events(-Pairs) is semidet.
setup_events(Pairs) :-
	findall((Name, Value), rule_configuration(setup, Name, Value), Pairs),
	Pairs \== [].

%! main_step(+Time, -Result) is semidet.
%
%  The host's step at grid point Time: Result is the (Name, Value) list
%  of the output; fails when no camera scores or nothing changes.
main_step(Time, Result) :-
	real_time_generate(Time),
	find_best_camera(Time, Camera, Evaluations),
	insert_output(Time, Camera, Evaluations, Result).

%! real_time_generate(+Time) is det.
real_time_generate(Time) :-
	forall(custom_real_time_generate(Time), true),
	(   test_mode([realtime])
	->  once(step(Step)),
	    generate_all_moves(head_move, Time, Step),
	    generate_all_moves(hand_move, Time, Step)
	;   true
	).

%! custom_real_time_generate(+Time) is semidet.
custom_real_time_generate(Time) :-
	test_mode([realtime]),
	generate_esf_heads(Time).

%! test_mode(+Modes) is semidet.
%
%  True when the configured working mode is one of Modes.
test_mode(Modes) :-
	rule_configuration_dynamic(s_mode, Mode),
	memberchk(Mode, Modes),
	!.

%! grid_time(-Time) is nondet.
%
%  The grid points from begin to end, both included.
grid_time(Time) :-
	once(begin(Begin)),
	once(end(End)),
	once(step(Step)),
	End >= Begin,
	Last is (End - Begin) // Step,
	between(0, Last, Index),
	Time is Begin + Index * Step.

%! declare_empty(+Name/Arity) is det.
%
%  Makes Name/Arity exist with no facts, so that calls of it fail instead
%  of raising.
declare_empty(Name/Arity) :-
	functor(Head, Name, Arity),
	assertz(Head),
	retractall(Head).

%! write_begin(+Text) is det.
write_begin(Text) :-
	write(Text),
	write('...'),
	flush_output.

%! write_done is det.
write_done :-
	write(' done.'),
	nl,
	flush_output.

%! export(+Kind, +Time, +Pairs) is det.
%
%  One event line: event_Kind(Time, [(Name, Value), ...]). written as the
%  host records it, unquoted.
export(Kind, Time, Pairs) :-
	write(event_),
	write(Kind),
	write('('),
	write(Time),
	write(', ['),
	export_pairs(Pairs),
	write(']).'),
	nl,
	flush_output.

%! export_pairs(+Pairs) is det.
export_pairs([]).
export_pairs([Pair|Pairs]) :-
	export_pair(Pair),
	(   Pairs == []
	->  true
	;   write(', '),
	    export_pairs(Pairs)
	).

export_pair((Name, Value)) :-
	!,
	write('('),
	write(Name),
	write(', '),
	write(Value),
	write(')').
export_pair(Item) :-
	write(Item).
