%! update_model_state(+T) is det.
update_model_state(T) :-
	  % One transition at most per step; the state only moves forward.
	model_state(From),
	(   model_rule(_, T, From, To)
	->  set_model_state(To)
	;   true
	).

%! set_model_state(+State) is det.
set_model_state(State) :-
	retractall(model_state(_)),
	assertz(model_state(State)).

%! model_rule(?Rule, +T, +From, -To) is nondet.
model_rule(m_undefined_intro, _, undefined, intro) :-
	rule_configuration(m_undefined_intro).
model_rule(m_intro_presentation, T, intro, presentation) :-
	rule_configuration(m_intro_presentation),
	\+ ( camera(Camera, _, _),
	     \+ is_empty_camera(Camera),
	     \+ shown_before(T, Camera) ).
model_rule(m_intro_presentation, T, intro, presentation) :-
	rule_configuration(m_intro_presentation, Delay),
	begin(Begin),
	T - Begin >= Delay.
model_rule(m_presentation_finish, T, presentation, finish) :-
	rule_configuration(m_presentation_finish, Remaining),
	end(End),
	End - T =< Remaining.

%! garbage_collector(+T) is semidet.
%
%  Bounds the facts that grow with the meeting. The latest output and the
%  latest slide always survive, so durations are still measured from the
%  start of a long shot.
garbage_collector(T) :-
	rule_configuration(s_garbage_collector, Window),
	Limit is T - Window,
	(   oldest_output_time(Oldest),
	    Oldest < Limit,
	    output(Time, _, _),
	    Time >= Limit
	->  forall(( output(Old, Camera, Parameters), Old < Limit ),
		   retract(output(Old, Camera, Parameters)))
	;   true
	),
	(   slide(Time, _),
	    Time >= Limit
	->  forall(( slide(Old, Camera), Old < Limit ),
		   retract(slide(Old, Camera)))
	;   true
	),
	garbage_collect_grid_facts(Limit).

%! oldest_output_time(-Time) is semidet.
%
%  The history is kept newest first, so the oldest output is the last
%  clause; finding it needs no walk over the history in Prolog.
oldest_output_time(Time) :-
	predicate_property(output(_, _, _), number_of_clauses(Count)),
	Count > 0,
	nth_clause(output(_, _, _), Count, Reference),
	clause(output(Time, _, _), true, Reference).

%! garbage_collect_grid_facts(+Limit) is det.
%
%  Heads and moves are only made at grid points, so after one full sweep
%  each later call removes just the grid points that fell below the limit
%  since the previous call, by first-argument lookups. A limit that does not
%  move forward (a new run) sweeps everything again.
garbage_collect_grid_facts(Limit) :-
	head_generation(Heads),
	(   current_predicate(garbage_collector_limit/1),
	    garbage_collector_limit(Previous),
	    Previous < Limit
	->  begin(Begin),
	    step(Step),
	    First is Previous + (Begin - Previous) mod Step,
	    Count is (Limit - 1 - First) // Step,
	    forall(( between(0, Count, I),
		     Time is First + I * Step ),
		   garbage_collect_time(Time))
	;   forall(( head(Time, Camera, Object, CenterX, CenterY, MinX, MinY, MaxX, MaxY, Person), Time < Limit ),
		   retract(head(Time, Camera, Object, CenterX, CenterY, MinX, MinY, MaxX, MaxY, Person))),
	    forall(( head_move(Time, Camera, Person, Distance), Time < Limit ),
		   retract(head_move(Time, Camera, Person, Distance))),
	    forall(( hand_move(Time, Camera, Person, Distance), Time < Limit ),
		   retract(hand_move(Time, Camera, Person, Distance)))
	),
	head_prefix_collected(Heads, Limit),
	retractall(garbage_collector_limit(_)),
	assertz(garbage_collector_limit(Limit)).

%! garbage_collect_time(+Time) is det.
garbage_collect_time(Time) :-
	retractall(head(Time, _, _, _, _, _, _, _, _, _)),
	retractall(head_move(Time, _, _, _)),
	retractall(hand_move(Time, _, _, _)).
