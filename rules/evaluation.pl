%! run is det.
run :-
	  % For an interactive engine that consulted the rule base, the
	  % configuration and the exported facts, after init: the whole run.
	init_main,
	run_steps.

%! run_steps is det.
run_steps :-
	forall(grid_time(T), ignore(main_step(T, _))).

%! runf is det.
runf :-
	runf('output.pl').

%! runf(+File) is det.
runf(File) :-
	evaluation_to_file(File, run).

%! evaluation_to_file(+File, :Goal) is semidet.
%
%  Runs Goal once with the current output sent to File.
evaluation_to_file(File, Goal) :-
	setup_call_cleanup(open(File, write, Stream),
			   evaluation_to_stream(Stream, Goal),
			   close(Stream)).

%! evaluation_to_stream(+Stream, :Goal) is semidet.
evaluation_to_stream(Stream, Goal) :-
	current_output(Old),
	setup_call_cleanup(set_output(Stream),
			   once(Goal),
			   set_output(Old)).

%! summarization_step(+From, +To, +Step) is det.
summarization_step(From, To, Step) :-
	forall(evaluation_threshold(From, To, Step, Threshold),
	       ( format(atom(File), 'output_~w.pl', [Threshold]),
		 evaluation_to_file(File, summarization_run(Threshold)) )).

%! evaluation_threshold(+From, +To, +Step, -Threshold) is nondet.
%
%  From, From + Step, ... up to To; multiplied out rather than summed, so
%  that rounding does not pile up over the steps.
evaluation_threshold(From, To, Step, Threshold) :-
	Step > 0,
	Last is floor((To - From) / Step + 1.0e-9),
	between(0, Last, I),
	Threshold is From + I * Step.

%! summarization_run(+Threshold) is det.
summarization_run(Threshold) :-
	init_main,
	forall(member(Key, [c_summarization1, c_summarization2, c_summarization3]),
	       assertz(temp_configuration(Key, Threshold))),
	run_steps,
	get_length(Length),
	export(result, 0, [(treshold, Threshold), (length, Length)]).

%! get_length(-Length) is det.
%
%  The time on air with a non-empty camera, in milliseconds.
get_length(Length) :-
	begin(Begin),
	end(End),
	step(Step),
	on_air_count(Begin, End, Step, -1, 0, Count),
	Length is Count * Step.

%! on_air_count(+T, +End, +Step, +Previous, +Count0, -Count) is det.
on_air_count(T, End, Step, Previous, Count0, Count) :-
	(   T < End
	->  on_air_camera(T, Previous, Camera),
	    (   Camera >= 0
	    ->  Count1 is Count0 + 1
	    ;   Count1 = Count0
	    ),
	    Next is T + Step,
	    on_air_count(Next, End, Step, Camera, Count1, Count)
	;   Count = Count0
	).

%! on_air_camera(+T, +Previous, -Camera) is det.
%
%  The camera of an output exactly at T, else the one of the previous point.
on_air_camera(T, Previous, Camera) :-
	(   output(T, Output, _)
	->  Camera = Output
	;   Camera = Previous
	).

%! evaluation_count(+Counter) is det.
evaluation_count(Counter) :-
	(   retract(eval_value(Counter, Value0))
	->  Value is Value0 + 1
	;   Value = 1
	),
	assertz(eval_value(Counter, Value)).

%! evaluation_reset(+Counters) is det.
evaluation_reset(Counters) :-
	declare_empty(eval_value/2),
	forall(member(Counter, Counters), assertz(eval_value(Counter, 0))).

%! evaluation_value(+Counter, -Value) is det.
evaluation_value(Counter, Value) :-
	(   eval_value(Counter, Stored)
	->  Value = Stored
	;   Value = 0
	).

%! evaluation_print_counters(+Counters) is det.
evaluation_print_counters(Counters) :-
	forall(member(Counter, Counters),
	       ( evaluation_value(Counter, Value),
		 write(Counter), write(' '), write(Value), nl )).

%! evaluation_print_percent(+Name, +Hit, +Miss) is det.
%
%  100 * hit / (hit + miss), or error when both are 0.
evaluation_print_percent(Name, Hit, Miss) :-
	evaluation_value(Hit, H),
	evaluation_value(Miss, M),
	write(Name), write(' '),
	(   H + M > 0
	->  Percent is 100 * H / (H + M),
	    write(Percent)
	;   write(error)
	),
	nl.

tech_counters([speaking_hit, speaking_miss, speaking_hit2, speaking_miss2,
	       moving_hit, moving_miss, moving_hit2, moving_miss2,
	       moving_hit3, moving_miss3, moving_hit4, moving_miss4]).

tech_pairs([speaking_percent-speaking_hit-speaking_miss,
	    speaking_percent2-speaking_hit2-speaking_miss2,
	    moving_percent-moving_hit-moving_miss,
	    moving_percent2-moving_hit2-moving_miss2,
	    moving_percent3-moving_hit3-moving_miss3,
	    moving_percent4-moving_hit4-moving_miss4]).

%! evaluation_tech is det.
evaluation_tech :-
	tech_counters(Counters),
	evaluation_reset(Counters),
	begin(Begin),
	end(End),
	step(Step),
	evaluation_move_tables(Begin, End, Step, Tables),
	tech_walk(Begin, End, Step, Tables, -1),
	evaluation_print_counters(Counters),
	tech_pairs(Pairs),
	forall(member(Name-Hit-Miss, Pairs), evaluation_print_percent(Name, Hit, Miss)).

%! evaluation_techf(+File) is det.
evaluation_techf(File) :-
	atom_concat(File, '.tech.txt', Name),
	evaluation_to_file(Name, evaluation_tech).

%! tech_walk(+T, +End, +Step, +Tables, +Previous) is det.
tech_walk(T, End, Step, Tables, Previous) :-
	(   T < End
	->  on_air_camera(T, Previous, Camera),
	    set_virtual_camera_time(T),
	    tech_point(T, Tables, Camera),
	    Next is T + Step,
	    tech_walk(Next, End, Step, Tables, Camera)
	;   true
	).

%! tech_point(+T, +Tables, +Camera) is det.
tech_point(T, Tables, Camera) :-
	findall(Person, (person(Person), is_speaking(T, Person)), Speakers),
	(   Speakers \== []
	->  forall(member(Person, Speakers),
		   (   evaluation_visible(T, Person, Camera)
		   ->  evaluation_count(speaking_hit)
		   ;   evaluation_count(speaking_miss)
		   )),
	    (   member(Person, Speakers),
		evaluation_visible(T, Person, Camera)
	    ->  evaluation_count(speaking_hit2)
	    ;   evaluation_count(speaking_miss2)
	    )
	;   true
	),
	findall(Movement-Person,
		( person(Person), table_movement(Tables, T, Person, Movement), Movement > 0 ),
		Moving),
	sort(1, @>=, Moving, Ranked),
	forall(( nth1(Rank, Ranked, _-Person), Rank =< 4 ),
	       ( moving_counters(Rank, Hit, Miss),
		 (   evaluation_visible(T, Person, Camera)
		 ->  evaluation_count(Hit)
		 ;   evaluation_count(Miss)
		 ) )).

moving_counters(1, moving_hit, moving_miss).
moving_counters(2, moving_hit2, moving_miss2).
moving_counters(3, moving_hit3, moving_miss3).
moving_counters(4, moving_hit4, moving_miss4).

%! evaluation_visible(+T, +Person, +Camera) is semidet.
%
%  The evaluation judges with fixed windows, whatever the configuration
%  says: a person is visible in a camera when a fixed visibility above 0 is
%  given, or when the mean head position over 520 ms forwards and backwards
%  lies in the camera's rectangle (a moving camera shows only its person).
evaluation_visible(T, Person, Camera) :-
	\+ is_empty_camera(Camera),
	(   fixed_visible(Person, Camera, Fixed)
	->  Fixed > 0
	;   camera(Camera, X, Y, W, H, Parent, VirtualId),
	    step(Step),
	    Back is -Step,
	    head_positions(T, Step, 520, Parent, Person, Forwards),
	    head_positions(T, Back, 520, Parent, Person, Backwards),
	    append(Forwards, Backwards, Positions),
	    Positions \== [],
	    pairs_from_positions(Positions, Xs, Ys),
	    sum_list(Xs, SumX),
	    sum_list(Ys, SumY),
	    length(Positions, Count),
	    MeanX is SumX / Count,
	    MeanY is SumY / Count,
	    X =< MeanX, MeanX < X + W,
	    Y =< MeanY, MeanY < Y + H,
	    (   is_moving_virtual_camera(Camera)
	    ->  moving_virtual_camera_id(Person, VirtualId)
	    ;   true
	    )
	),
	!.

pairs_from_positions([], [], []).
pairs_from_positions([(X, Y)|Positions], [X|Xs], [Y|Ys]) :-
	pairs_from_positions(Positions, Xs, Ys).

%! evaluation_movement(+T, +Person, -Movement) is semidet.
%
%  Head and hand moves over 5000 ms forwards and backwards, divided by
%  10000, on the physical camera where the person moves most.
evaluation_movement(T, Person, Movement) :-
	step(Step),
	Back is -Step,
	aggregate_all(max(M),
		      ( camera(Camera, _, _),
			head_moves(T, Step, 5000, Camera, Person, HeadForwards),
			head_moves(T, Back, 5000, Camera, Person, HeadBackwards),
			hand_moves(T, Step, 5000, Camera, Person, HandForwards),
			hand_moves(T, Back, 5000, Camera, Person, HandBackwards),
			append([HeadForwards, HeadBackwards, HandForwards, HandBackwards], Moves),
			sum_list(Moves, Sum),
			M is Sum / 10000 ),
		      Movement).

%! evaluation_move_tables(+Begin, +End, +Step, -Tables) is det.
%
%  The same movement from running sums of the moves over the grid, one
%  table per physical camera and person, so that a report over a long
%  meeting does not walk 5000 ms windows at every grid point.
evaluation_move_tables(Begin, End, Step, tables(First, Step, Points, Tables)) :-
	Points is (5000 + Step - 1) // Step,
	First is Begin - (Points - 1) * Step,
	Last is End + (Points - 1) * Step,
	findall(Camera-Person-Table,
		( camera(Camera, _, _),
		  person(Person),
		  move_running_sums(First, Last, Step, Camera, Person, 0, Sums),
		  Table =.. [sums, 0|Sums] ),
		Tables).

move_running_sums(T, Last, Step, Camera, Person, Sum0, Sums) :-
	(   T =< Last
	->  (   head_move(T, Camera, Person, Head)
	    ->  true
	    ;   Head = 0
	    ),
	    (   hand_move(T, Camera, Person, Hand)
	    ->  true
	    ;   Hand = 0
	    ),
	    Sum is Sum0 + Head + Hand,
	    Sums = [Sum|Sums1],
	    Next is T + Step,
	    move_running_sums(Next, Last, Step, Camera, Person, Sum, Sums1)
	;   Sums = []
	).

%! table_movement(+Tables, +T, +Person, -Movement) is semidet.
%
%  Both windows include T itself, as the window walks do.
table_movement(tables(First, Step, Points, Tables), T, Person, Movement) :-
	I is (T - First) // Step + 1,
	aggregate_all(max(M),
		      ( member(_-Person-Table, Tables),
			Forward is I + Points,
			Backward is I - Points + 1,
			After is I + 1,
			arg(Forward, Table, SF),
			arg(I, Table, S0),
			arg(After, Table, S1),
			arg(Backward, Table, SB),
			M is (SF - S0 + S1 - SB) / 10000 ),
		      Movement).

est_counters([shot_count, shot_short, shot_long, shot_vsp, shot_vpr, shot_move]).

%! evaluation_est is det.
evaluation_est :-
	est_counters(Counters),
	evaluation_reset(Counters),
	begin(Begin),
	end(End),
	step(Step),
	(   Begin < End
	->  on_air_camera(Begin, -1, First),
	    Next is Begin + Step,
	    est_walk(Next, End, Step, shot(First, Begin, none))
	;   true
	),
	evaluation_print_counters(Counters),
	evaluation_value(shot_count, Count),
	aggregate_all(sum(V),
		      ( member(C, [shot_short, shot_long, shot_vsp, shot_vpr, shot_move]),
			evaluation_value(C, V) ),
		      Sum),
	write(shot_percent), write(' '),
	(   Count > 0
	->  Percent is 100 * Sum / Count,
	    write(Percent)
	;   write(error)
	),
	nl.

%! evaluation_estf(+File) is det.
evaluation_estf(File) :-
	atom_concat(File, '.est.txt', Name),
	evaluation_to_file(Name, evaluation_est).

%! est_walk(+T, +End, +Step, +Shot) is det.
%
%  shot(Camera, Start, Before): the camera on air, when its shot began and
%  the camera shown before it.
est_walk(T, End, Step, shot(Old, Start, Before)) :-
	(   T < End
	->  on_air_camera(T, Old, New),
	    (   New == Old
	    ->  Shot = shot(Old, Start, Before)
	    ;   evaluation_count(shot_count),
		(   est_kind(T, Old, Start, Before, New, Kind)
		->  evaluation_count(Kind)
		;   true
		),
		Shot = shot(New, T, Old)
	    ),
	    Next is T + Step,
	    est_walk(Next, End, Step, Shot)
	;   true
	).

%! est_kind(+T, +Old, +Start, +Before, +New, -Kind) is nondet.
est_kind(T, _, Start, _, _, shot_short) :-
	T - Start =< 1000,
	!.
est_kind(T, _, Start, _, _, shot_long) :-
	T - Start >= 30000,
	!.
est_kind(_, Old, _, _, New, shot_vsp) :-
	is_virtual_camera(Old, Parent),
	is_virtual_camera(New, Parent),
	!.
est_kind(_, Old, _, Before, New, shot_vpr) :-
	is_virtual_camera(New, Parent),
	Parent \== Old,
	New \== Before,
	!.
est_kind(T, Old, Start, Before, 3, shot_move) :-
	Before \== 3,
	evaluation_views_at(Start),
	\+ ( person(Person),
	     evaluation_visible(T, Person, 3),
	     evaluation_visible(Start, Person, Old) ).

%! evaluation_views_at(+Time) is det.
%
%  The moving cameras' views as they stood at Time: the newest position at
%  or before it.
evaluation_views_at(Time) :-
	(   setof(Parent-VirtualId,
		  T^R^X^Y^SX^SY^moving_virtual_camera(T, Parent, VirtualId, R, X, Y, SX, SY),
		  Views)
	->  true
	;   Views = []
	),
	forall(member(Parent-VirtualId, Views),
	       (   last_moving_virtual_camera(Time, Parent, VirtualId, Ratio, CenterX, CenterY, _, _)
	       ->  retractall(virtual_camera(Parent, VirtualId, _, _, _)),
		   assertz(virtual_camera(Parent, VirtualId, Ratio, CenterX, CenterY))
	       ;   retractall(virtual_camera(Parent, VirtualId, _, _, _))
	       )).

%! test_person_rule(+Rule, +Person) is det.
test_person_rule(Rule, Person) :-
	test_person_rule(Rule, Person, red).

%! test_person_rule(+Rule, +Person, +Color) is det.
test_person_rule(Rule, Person, Color) :-
	forall(grid_time(T),
	       ( (   person_rule(Rule, T, Person, Value)
		 ->  true
		 ;   Value = 0
		 ),
		 export(graph, T, [(color, Color), (value, Value)]) )).

%! test_person_rulef(+Rule, +Person, +File) is det.
test_person_rulef(Rule, Person, File) :-
	evaluation_to_file(File, test_person_rule(Rule, Person)).

%! test_person_activity(+Person, +Color) is det.
test_person_activity(Person, Color) :-
	forall(grid_time(T),
	       ( (   evaluate_person_activity(T, Person, Value)
		 ->  true
		 ;   Value = 0
		 ),
		 export(graph, T, [(color, Color), (value, Value)]) )).

%! test_person_activityf(+Person, +File) is det.
test_person_activityf(Person, File) :-
	evaluation_to_file(File, test_person_activity(Person, red)).

%! test_mult_camera_rule_step(+Rule, +Camera, +From, +To, +Step, +Color) is det.
%
%  A rule that does not apply multiplies by 1.
test_mult_camera_rule_step(Rule, Camera, From, To, Step, Color) :-
	Last is (To - From) // Step,
	forall(( between(0, Last, I),
		 T is From + I * Step ),
	       ( update_last_output_optimized(T),
		 (   mult_camera_rule(Rule, T, Camera, Value)
		 ->  true
		 ;   Value = 1
		 ),
		 export(graph, T, [(color, Color), (value, Value)]) )).

%! export_virtual_camera_rectangles is det.
export_virtual_camera_rectangles :-
	export_virtual_camera_rectangles(20202).

%! export_virtual_camera_rectangles(+Camera) is det.
export_virtual_camera_rectangles(Camera) :-
	forall(grid_time(T),
	       ( set_virtual_camera_time(T),
		 (   camera(Camera, X, Y, W, H, Parent, _)
		 ->  MaxX is X + W,
		     MaxY is Y + H,
		     export(virtual_camera, T,
			    [(camera, Parent), (object, Camera), (minx, X), (miny, Y),
			     (maxx, MaxX), (maxy, MaxY)])
		 ;   true
		 ) )).

%! export_all is det.
export_all :-
	export_all('all_esf.pl', 'editing_esf.pl').

%! export_all(+Input, +Output) is det.
%
%  Consults Input, writes the listing of everything to Output and ends the
%  engine.
export_all(Input, Output) :-
	consult(Input),
	evaluation_to_file(Output, listing),
	halt.
