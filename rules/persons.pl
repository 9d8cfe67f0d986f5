head(Time, Camera, Person) :-
	head(Time, Camera, _, _, _, _, _, _, _, Person).

head(Time, Camera, Person, CenterX, CenterY) :-
	head(Time, Camera, _, CenterX, CenterY, _, _, _, _, Person).

head(Time, Camera, Object, Person, CenterX, CenterY) :-
	head(Time, Camera, Object, CenterX, CenterY, _, _, _, _, Person).

hand(Time, Camera, Object, Person) :-
	hand(Time, Camera, Object, _, _, _, _, _, _, Person).

hand(Time, Camera, Object, Person, CenterX, CenterY) :-
	hand(Time, Camera, Object, CenterX, CenterY, _, _, _, _, Person).

    % The presenter's heads at Time: one per large enough teacher observation,
    % the box collapsed onto its centre, and the heads generated at the
    % previous step carried forward until a new observation moves them.
generate_esf_heads(Time) :-
	forall(( teacher(Time, Camera, Object, X, Y, _, _, Size),
		 Size >= 1500
	       ),
	       (   assertz(head(Time, Camera, Object, X, Y, X, Y, X, Y, a)),
		   add_person(a)
	       )),
	once(step(Step)),
	Previous is Time - Step,
	forall(( head(Previous, Camera, Object, X, Y, X, Y, X, Y, Person),
		 \+ head(Time, Camera, Object, _, _, _, _, _, _, Person)
	       ),
	       assertz(head(Time, Camera, Object, X, Y, X, Y, X, Y, Person))).

add_person(Person) :-
	(   person(Person)
	->  true
	;   assertz(person(Person)),
	    update_person_count
	).

generate_all_head_move(Time, Step) :-
	Previous is Time - Step,
	findall(Camera-Person-Distance,
		(   head(Time, Camera, Object, Person, X1, Y1),
		    once(head(Previous, Camera, Object, Person, X0, Y0)),
		    Distance is sqrt((X0 - X1) * (X0 - X1) + (Y0 - Y1) * (Y0 - Y1))
		),
		Distances),
	assert_mean_moves(Distances, Time, head_move).

generate_all_hand_move(Time, Step) :-
	Previous is Time - Step,
	findall(Camera-Person-Distance,
		(   hand(Time, Camera, Object, Person, X1, Y1),
		    once(hand(Previous, Camera, Object, Person, X0, Y0)),
		    Distance is sqrt((X0 - X1) * (X0 - X1) + (Y0 - Y1) * (Y0 - Y1))
		),
		Distances),
	assert_mean_moves(Distances, Time, hand_move).

    % One fact per camera and person: the mean distance over its objects.
assert_mean_moves([], _, _) :-
	!.
assert_mean_moves(Distances, Time, Functor) :-
	findall(Camera-Person, member(Camera-Person-_, Distances), Keys0),
	sort(Keys0, Keys),
	forall(member(Camera-Person, Keys),
	       (   findall(D, member(Camera-Person-D, Distances), Ds),
		   sum_list(Ds, Sum),
		   length(Ds, Count),
		   Mean is Sum / Count,
		   Fact =.. [Functor, Time, Camera, Person, Mean],
		   assertz(Fact)
	       )).

    % Windows: from Time, in steps of Direction (negative goes back), while
    % the remaining Window is positive; each time gives its first fact.
head_moves(Time, Direction, Window, Camera, Person, Moves) :-
	window_values(head_move, Time, Direction, Window, Camera, Person, Moves).

hand_moves(Time, Direction, Window, Camera, Person, Moves) :-
	window_values(hand_move, Time, Direction, Window, Camera, Person, Moves).

head_positions(Time, Direction, Window, Camera, Person, Positions) :-
	window_values(head_position, Time, Direction, Window, Camera, Person, Positions).

    % A zero Direction would never use up the window.
window_values(Kind, Time, Direction, Window, Camera, Person, Values) :-
	(   Window > 0,
	    Direction =\= 0
	->  (   window_value(Kind, Time, Camera, Person, Value)
	    ->  Values = [Value|Rest]
	    ;   Values = Rest
	    ),
	    Next is Time + Direction,
	    Remaining is Window - abs(Direction),
	    window_values(Kind, Next, Direction, Remaining, Camera, Person, Rest)
	;   Values = []
	).

window_value(head_move, Time, Camera, Person, Distance) :-
	head_move(Time, Camera, Person, Distance),
	!.
window_value(hand_move, Time, Camera, Person, Distance) :-
	hand_move(Time, Camera, Person, Distance),
	!.
window_value(head_position, Time, Camera, Person, (X, Y)) :-
	head(Time, Camera, _, X, Y, _, _, _, _, Person),
	!.

generate_all_persons :-
	write_begin('generating persons'),
	retractall(person(_)),
	forall(observed_person(Person),
	       (   person(Person)
	       ->  true
	       ;   assertz(person(Person))
	       )),
	write_done.

observed_person(Person) :-
	start_speaking(_, Person).
observed_person(Person) :-
	stop_speaking(_, Person).
observed_person(Person) :-
	hand(_, _, _, Person).
observed_person(Person) :-
	head(_, _, Person).

update_person_count :-
	aggregate_all(count, person(_), Count),
	retractall(person_count(_)),
	assertz(person_count(Count)).

    % One solution per start that opens a span still open at Time: no stop
    % at the start itself, and no stop since then that is not also a start.
is_speaking_all(Time, Person, Duration) :-
	start_speaking(Start, Person),
	Start =< Time,
	\+ stop_speaking(Start, Person),
	\+ ( stop_speaking(Stop, Person),
	     Start =< Stop,
	     Stop =< Time,
	     \+ start_speaking(Stop, Person)
	   ),
	Duration is Time - Start.

    % The longest span open at Time.
is_speaking(Time, Person, Duration) :-
	(   number(Time),
	    speaking_table(Table)
	->  table_person(Table, Person, Spans),
	    span_start_at(Spans, Time, Start),
	    Duration is Time - Start
	;   aggregate_all(max(D), is_speaking_all(Time, Person, D), Duration)
	).

is_speaking(Time, Person) :-
	(   number(Time),
	    speaking_table(Table)
	->  table_person(Table, Person, Spans),
	    span_start_at(Spans, Time, _)
	;   is_speaking_all(Time, Person, _),
	    !
	).

    % Wait until the next start that opens a span, when no stop comes first.
will_speak(Time, Person, Wait) :-
	(   number(Time),
	    speaking_table(Table)
	->  table_person(Table, Person, Spans),
	    \+ span_start_at(Spans, Time, _),
	    next_event_after(Spans, Time, Start, start),
	    Wait is Start - Time
	;   will_speak_scan(Time, Person, Wait)
	).

will_speak_scan(Time, Person, Wait) :-
	\+ is_speaking_all(Time, Person, _),
	start_speaking(Start, Person),
	Start > Time,
	\+ stop_speaking(Start, Person),
	\+ ( start_speaking(Other, Person),
	     Other > Time,
	     Other < Start,
	     \+ stop_speaking(Other, Person)
	   ),
	\+ ( stop_speaking(Stop, Person),
	     Stop > Time,
	     Stop < Start,
	     \+ start_speaking(Stop, Person)
	   ),
	Wait is Start - Time.

    % The speaking facts as spans per person, rebuilt when they change: the
    % speaking rules run for every person at every grid point, and scanning
    % all turns there would cost more the longer the meeting.
    % A start and a stop at one time cancel out; a span opens at a start
    % with no stop at its time and lasts until the next stop with no start
    % at its time.
speaking_table(Table) :-
	nb_current(av_speaking_pinned, Pinned),
	Pinned \== none,
	!,
	Table = Pinned.
speaking_table(Table) :-
	predicate_property(start_speaking(_, _), last_modified_generation(Starts)),
	predicate_property(stop_speaking(_, _), last_modified_generation(Stops)),
	(   nb_current(av_speaking_table, table(Starts, Stops, Cached))
	->  Table = Cached
	;   build_speaking_table(Table),
	    nb_setval(av_speaking_table, table(Starts, Stops, Table))
	).

build_speaking_table(Table) :-
	findall(Person-(Time-start), start_speaking(Time, Person), StartEvents),
	findall(Person-(Time-stop), stop_speaking(Time, Person), StopEvents),
	append(StartEvents, StopEvents, Events),
	msort(Events, Sorted),
	group_pairs_by_key(Sorted, ByPerson),
	findall(Person-Spans,
		(   member(Person-PersonEvents, ByPerson),
		    person_spans(PersonEvents, Spans)
		),
		Pairs),
	list_to_assoc(Pairs, Table).

person_spans(Events, spans(Count, Starts, Ends, EventCount, Times, Kinds)) :-
	pure_events(Events, Pure),
	open_spans(Pure, none, Spans),
	length(Spans, Count),
	pairs_keys_values(Spans, StartList, EndList),
	Starts =.. [s|StartList],
	Ends =.. [e|EndList],
	length(Pure, EventCount),
	pairs_keys_values(Pure, TimeList, KindList),
	Times =.. [t|TimeList],
	Kinds =.. [k|KindList].

    % One event per time: start, stop, or none when both happen.
pure_events([], []).
pure_events([Time-Kind|Events], Pure) :-
	take_same_time(Events, Time, Kinds0, Rest),
	sort([Kind|Kinds0], Kinds),
	(   Kinds = [Only]
	->  Pure = [Time-Only|Pure1]
	;   Pure = Pure1
	),
	pure_events(Rest, Pure1).

take_same_time([Time-Kind|Events], Time, [Kind|Kinds], Rest) :-
	!,
	take_same_time(Events, Time, Kinds, Rest).
take_same_time(Events, _, [], Events).

open_spans([], none, []).
open_spans([], open(Start), [Start-inf]).
open_spans([Time-start|Events], none, Spans) :-
	!,
	open_spans(Events, open(Time), Spans).
open_spans([Time-stop|Events], open(Start), [Start-Time|Spans]) :-
	!,
	open_spans(Events, none, Spans).
open_spans([_|Events], State, Spans) :-
	open_spans(Events, State, Spans).

table_person(Table, Person, Spans) :-
	(   nonvar(Person)
	->  get_assoc(Person, Table, Spans)
	;   gen_assoc(Person, Table, Spans)
	).

span_start_at(spans(Count, Starts, Ends, _, _, _), Time, Start) :-
	last_at_or_before(Starts, 1, Count, Time, 0, Index),
	Index > 0,
	arg(Index, Ends, End),
	(   End == inf
	->  true
	;   Time < End
	),
	arg(Index, Starts, Start).

next_event_after(spans(_, _, _, Count, Times, Kinds), Time, EventTime, Kind) :-
	last_at_or_before(Times, 1, Count, Time, 0, Before),
	Index is Before + 1,
	Index =< Count,
	arg(Index, Times, EventTime),
	arg(Index, Kinds, Kind).

    % Bisection: the greatest index in Low..High whose value is at most Time
    % (Found when there is none), the values rising with the index.
last_at_or_before(Values, Low, High, Time, Found0, Found) :-
	(   Low > High
	->  Found = Found0
	;   Middle is (Low + High) // 2,
	    arg(Middle, Values, Value),
	    (   Value =< Time
	    ->  Low1 is Middle + 1,
		last_at_or_before(Values, Low1, High, Time, Middle, Found)
	    ;   High1 is Middle - 1,
		last_at_or_before(Values, Low, High1, Time, Found0, Found)
	    )
	).

    % The state of the person's latest movement at or before Time.
person_movement(Time, Person, State) :-
	movement(At, Person, State),
	At =< Time,
	\+ ( movement(Later, Person, _),
	     Later > At,
	     Later =< Time
	   ).

    % The camera-bound rules count for the person with their best value over
    % the cameras that are their own parent: the physical ones and -1.
person_rule(Rule, Time, Person, Value) :-
	camera_bound_person_rule(Rule, Moves, Configuration, _, _, _, _),
	\+ \+ call(Configuration),
	(   nb_current(av_move_sums, sums(_, _, _, _)),
	    ground(Person)
	->  pass_rule_cameras(Rule, Moves, Person, Moving, StillValues),
	    findall(V,
		    (   member(Camera-Prefix, Moving),
			pass_camera_rule(Rule, Time, Person, Camera, Prefix, V)
		    ;   member(V, StillValues)
		    ),
		    Values)
	;   findall(Camera, own_parent_camera(Camera), Cameras),
	    person_camera_rule_values(Rule, Moves, Time, Person, Cameras, Values)
	),
	Values \== [],
	max_list(Values, Value).
person_rule(p_const, _, Person, Value) :-
	rule_configuration_dynamic(p_const, Person, Value).
person_rule(p_past_speaking_exp, Time, Person, Value) :-
	rule_configuration(p_past_speaking_exp, Scale),
	is_speaking(Time, Person, Duration),
	speaking_exp_base(Base),
	Value is 1 - exp(-Base * Duration / Scale).
person_rule(p_past_speaking_inv_exp, Time, Person, Value) :-
	rule_configuration(p_past_speaking_inv_exp, Scale),
	is_speaking(Time, Person, Duration),
	speaking_exp_base(Base),
	Value is exp(-Base * Duration / Scale).
person_rule(p_past_speaking_cos, Time, Person, Value) :-
	rule_configuration(p_past_speaking_cos, Scale),
	is_speaking(Time, Person, Duration),
	Value is 1 - (cos(min(Duration, Scale) / Scale * pi) + 1) / 2.
person_rule(p_future_speaking_exp, Time, Person, Value) :-
	rule_configuration(p_future_speaking_exp, Window),
	will_speak(Time, Person, Wait),
	Wait < Window,
	speaking_exp_base(Base),
	Value is 1 - exp(-Base * (Window - Wait) / Window).
person_rule(p_future_speaking_cos, Time, Person, Value) :-
	rule_configuration(p_future_speaking_cos, Window),
	will_speak(Time, Person, Wait),
	Wait < Window,
	Value is 1 - (cos((Window - Wait) / Window * pi) + 1) / 2.
person_rule(p_future_past_speaking_exp, Time, Person, Value) :-
	rule_configuration(p_future_past_speaking_exp, Future, Past),
	(   will_speak(Time, Person, Wait)
	->  Wait < Future,
	    X is Future - Wait
	;   is_speaking(Time, Person, Duration),
	    X is Future + Duration
	),
	speaking_exp_base(Base),
	Value is 1 - exp(-Base * X / (Future + Past)).
person_rule(square_speaking, Time, Person, 1) :-
	rule_configuration(square_speaking),
	is_speaking(Time, Person).

person_camera_rule_values(Rule, Moves, Time, Person, Cameras, Values) :-
	(   nb_current(av_move_sums, sums(_, _, _, _))
	->  moving_cameras(Cameras, Moves, Person, Moving, Still),
	    findall(V,
		    (   member(Camera, Moving),
			person_camera_rule(Rule, Time, Person, Camera, V)
		    ;   Still = [_|_],
			still_person_camera_rule(Rule, V)
		    ),
		    Values)
	;   ground(Person),
	    move_kind(Moves, Kind),
	    current_predicate(Kind/4)
	->  findall(V, cameras_person_rule(Rule, Time, Person, Cameras, V), Values)
	;   findall(V,
		    (   member(Camera, Cameras),
			person_camera_rule(Rule, Time, Person, Camera, V)
		    ),
		    Values)
	).

    % person_camera_rule/5 in a pass, with the camera's prefix sums at hand:
    % the sums of window_sum/7 without looking them up for every window.
pass_camera_rule(Rule, Time, Person, Camera, Prefix, Value) :-
	(   Prefix \== scan,
	    integer(Time),
	    nb_current(av_move_sums, sums(Begin, Step, Count, _)),
	    (Time - Begin) mod Step =:= 0,
	    once(step(Forward)),
	    Forward =\= 0,
	    abs(Forward) =:= Step
	->  camera_bound_person_rule(Rule, Moves, Configuration, Past, Future, Min, Max),
	    call(Configuration),
	    Back is -Forward,
	    pass_window_sum(Prefix, Begin, Step, Count, Moves, Time, Forward,
			    Future, Camera, Person, FutureSum),
	    pass_window_sum(Prefix, Begin, Step, Count, Moves, Time, Back,
			    Past, Camera, Person, PastSum),
	    moving_value((FutureSum + PastSum) / (Future + Past), Min, Max, Value)
	;   person_camera_rule(Rule, Time, Person, Camera, Value)
	).

pass_window_sum(Prefix, Begin, Step, Count, Moves, Time, Direction, Window,
		Camera, Person, Sum) :-
	(   integer(Window)
	->  prefix_window_sum(Prefix, Begin, Step, Count, Time, Direction, Window, Sum)
	;   window_sum(Moves, Time, Direction, Window, Camera, Person, Sum)
	).

    % In a pass the cameras on which the person moves and the value of the
    % still ones are the same at every grid point: found once per rule and
    % person, and forgotten with the pass's sums.
pass_rule_cameras(Rule, Moves, Person, Moving, StillValues) :-
	Key = Rule-Person,
	(   nb_current(av_pass_rule_cameras, Known),
	    Known \== none,
	    memberchk(Key-Found, Known)
	->  Found = Moving-StillValues
	;   findall(Camera, own_parent_camera(Camera), Cameras),
	    moving_cameras(Cameras, Moves, Person, MovingCameras, Still),
	    nb_getval(av_move_sums, sums(_, _, _, Table)),
	    move_kind(Moves, Kind),
	    findall(Camera-Prefix,
		    (   member(Camera, MovingCameras),
			get_assoc(Kind-Camera-Person, Table, Prefix)
		    ),
		    Moving),
	    (   Still == []
	    ->  StillValues = []
	    ;   findall(V, still_person_camera_rule(Rule, V), StillValues)
	    ),
	    (   nb_current(av_pass_rule_cameras, Known0),
		Known0 \== none
	    ->  Known1 = Known0
	    ;   Known1 = []
	    ),
	    nb_setval(av_pass_rule_cameras, [Key-(Moving-StillValues)|Known1])
	).

    % camera_bound_person_rule(Rule, Moves, Configuration, Past, Future, Min,
    % Max): the moves the rule sums, its configuration, and the windows it
    % sums them over (0 for none); an unconfigured rule is not tried on
    % every camera.
camera_bound_person_rule(p_past_head_moving, head_moves,
			 rule_configuration(p_past_head_moving, Window, Min, Max),
			 Window, 0, Min, Max).
camera_bound_person_rule(p_future_head_moving, head_moves,
			 rule_configuration(p_future_head_moving, Window, Min, Max),
			 0, Window, Min, Max).
camera_bound_person_rule(p_future_past_head_moving, head_moves,
			 rule_configuration(p_future_past_head_moving, Past, Future, Min, Max),
			 Past, Future, Min, Max).
camera_bound_person_rule(p_past_hand_moving, hand_moves,
			 rule_configuration(p_past_hand_moving, Window, Min, Max),
			 Window, 0, Min, Max).
camera_bound_person_rule(p_future_hand_moving, hand_moves,
			 rule_configuration(p_future_hand_moving, Window, Min, Max),
			 0, Window, Min, Max).
camera_bound_person_rule(p_future_past_hand_moving, hand_moves,
			 rule_configuration(p_future_past_hand_moving, Past, Future, Min, Max),
			 Past, Future, Min, Max).

    % While a pass has the prefix sums of the moves, the cameras on which the
    % person has no moves of the kind at all sum 0 in every window: their
    % value is found once for all of them.
moving_cameras(Cameras, Moves, Person, Moving, Still) :-
	(   nb_current(av_move_sums, sums(_, _, _, Table)),
	    ground(Person)
	->  move_kind(Moves, Kind),
	    split_moving_cameras(Cameras, Kind, Person, Table, Moving, Still)
	;   Moving = Cameras,
	    Still = []
	).

split_moving_cameras([], _, _, _, [], []).
split_moving_cameras([Camera|Cameras], Kind, Person, Table, Moving, Still) :-
	(   get_assoc(Kind-Camera-Person, Table, _)
	->  Moving = [Camera|Moving1],
	    Still = Still1
	;   Moving = Moving1,
	    Still = [Camera|Still1]
	),
	split_moving_cameras(Cameras, Kind, Person, Table, Moving1, Still1).

own_parent_camera(Camera) :-
	camera(Camera, _, _).
own_parent_camera(-1).

person_rule(Rule, Time, Person, Camera, Value) :-
	camera_rectangle(Camera, _, _, _, _, Parent, _),
	person_camera_rule(Rule, Time, Person, Parent, Value).

    % The camera-bound rules, on the moves seen by the camera's parent: the
    % rate R is the moves summed over the windows divided by their length.
person_camera_rule(Rule, Time, Person, Parent, Value) :-
	camera_bound_person_rule(Rule, Moves, Configuration, Past, Future, Min, Max),
	call(Configuration),
	future_moves(Moves, Time, Future, Parent, Person, FutureSum),
	past_moves(Moves, Time, Past, Parent, Person, PastSum),
	moving_value((FutureSum + PastSum) / (Future + Past), Min, Max, Value).

    % A camera-bound rule on all Cameras at once, from the sums of the moves
    % of every camera and person over the rule's windows (window_move_sums/5):
    % the same sums as the walk of each camera on its own.
cameras_person_rule(Rule, Time, Person, Cameras, Value) :-
	camera_bound_person_rule(Rule, Moves, Configuration, Past, Future, Min, Max),
	call(Configuration),
	move_kind(Moves, Kind),
	once(step(Step)),
	Back is -Step,
	window_move_sums(Kind, Time, Step, Future, FutureSums),
	window_move_sums(Kind, Time, Back, Past, PastSums),
	member(Camera, Cameras),
	camera_sum(FutureSums, Camera-Person, FutureSum),
	camera_sum(PastSums, Camera-Person, PastSum),
	moving_value((FutureSum + PastSum) / (Future + Past), Min, Max, Value).

    % Every person's activity at a step reads the same windows: the sums of
    % the latest time are kept while the moves stay as they are.
window_move_sums(Kind, Time, Direction, Window, Sums) :-
	functor(Move, Kind, 4),
	predicate_property(Move, last_modified_generation(Generation)),
	Key = sums(Kind, Direction, Window),
	(   nb_current(av_window_sums, memo(Time, Generation, Known)),
	    memberchk(Key-Found, Known)
	->  Sums = Found
	;   camera_window_sums(Kind, Time, Direction, Window, [], Sums),
	    (   nb_current(av_window_sums, memo(Time, Generation, Known))
	    ->  nb_setval(av_window_sums, memo(Time, Generation, [Key-Sums|Known]))
	    ;   nb_setval(av_window_sums, memo(Time, Generation, [Key-Sums]))
	    )
	).

    % (Camera-Person)-Sum for every camera and person with moves in the
    % window; at each time only the first move of a camera and person counts.
camera_window_sums(Kind, Time, Direction, Window, Sums0, Sums) :-
	(   integer(Window),
	    integer(Direction),
	    Direction =\= 0
	->      % The whole window in one search: point K is Time + K * Direction.
	    Last is (Window + abs(Direction) - 1) // abs(Direction) - 1,
	    Move =.. [Kind, At, Camera, Person, Distance],
	    findall(K-((Camera-Person)-Distance),
		    (   between(0, Last, K),
			At is Time + K * Direction,
			Move
		    ),
		    Found),
	    add_first_values(Found, add_camera_sum, none, [], Sums0, Sums)
	;   camera_window_walk(Kind, Time, Direction, Window, Sums0, Sums)
	).

camera_window_walk(Kind, Time, Direction, Window, Sums0, Sums) :-
	(   Window > 0,
	    Direction =\= 0
	->  Move =.. [Kind, Time, Camera, Person, Distance],
	    findall(0-((Camera-Person)-Distance), Move, Found),
	    add_first_values(Found, add_camera_sum, none, [], Sums0, Sums1),
	    Next is Time + Direction,
	    Remaining is Window - abs(Direction),
	    camera_window_walk(Kind, Next, Direction, Remaining, Sums1, Sums)
	;   Sums = Sums0
	).

    % Only the first value of a key at one point counts (the first move of a
    % camera and person, the first head of a camera); Found is Point-(Key-Value)
    % in point order, Seen the keys already counted at the current point, and
    % Add(Sums0, Key, Value, Sums) adds one value.
add_first_values([], _, _, _, Sums, Sums).
add_first_values([Point-(Key-Value)|Found], Add, Point0, Seen0, Sums0, Sums) :-
	(   Point == Point0
	->  Seen1 = Seen0
	;   Seen1 = []
	),
	(   memberchk(Key, Seen1)
	->  Sums1 = Sums0
	;   call(Add, Sums0, Key, Value, Sums1)
	),
	add_first_values(Found, Add, Point, [Key|Seen1], Sums1, Sums).

add_camera_sum([], Key, Distance, [Key-Sum]) :-
	Sum is 0 + Distance.
add_camera_sum([Key0-Sum0|Sums0], Key, Distance, Sums) :-
	(   Key0 == Key
	->  Sum is Sum0 + Distance,
	    Sums = [Key-Sum|Sums0]
	;   Sums = [Key0-Sum0|Sums1],
	    add_camera_sum(Sums0, Key, Distance, Sums1)
	).

camera_sum(Sums, Key, Sum) :-
	(   memberchk(Key-Found, Sums)
	->  Sum = Found
	;   Sum = 0
	).

    % The value on a camera without moves: both sums 0.
still_person_camera_rule(Rule, Value) :-
	camera_bound_person_rule(Rule, _, Configuration, Past, Future, Min, Max),
	call(Configuration),
	moving_value((0 + 0) / (Future + Past), Min, Max, Value).

past_moves(Moves, Time, Window, Camera, Person, Sum) :-
	once(step(Step)),
	Back is -Step,
	window_sum(Moves, Time, Back, Window, Camera, Person, Sum).

future_moves(Moves, Time, Window, Camera, Person, Sum) :-
	once(step(Step)),
	window_sum(Moves, Time, Step, Window, Camera, Person, Sum).

    % The sum of a window of moves: from the prefix sums while a pass over
    % the grid has them (with_move_sums/1), else by walking the window.
window_sum(Moves, Time, Direction, Window, Camera, Person, Sum) :-
	(   nb_current(av_move_sums, sums(Begin, Step, Count, Table)),
	    integer(Time),
	    integer(Window),
	    Direction =\= 0,
	    abs(Direction) =:= Step,
	    (Time - Begin) mod Step =:= 0,
	    ground(Camera-Person),
	    move_kind(Moves, Kind),
	    (   get_assoc(Kind-Camera-Person, Table, Prefix)
	    ->  Prefix \== scan
	    ;   Prefix = none
	    )
	->  (   Prefix == none
	    ->  Sum = 0
	    ;   prefix_window_sum(Prefix, Begin, Step, Count, Time, Direction,
			      Window, Sum)
	    )
	;   call(Moves, Time, Direction, Window, Camera, Person, List),
	    sum_list(List, Sum)
	).

move_kind(head_moves, head_move).
move_kind(hand_moves, hand_move).

prefix_window_sum(Prefix, Begin, Step, Count, Time, Direction, Window, Sum) :-
	(   Window > 0
	->  Points is (Window + Step - 1) // Step
	;   Points = 0
	),
	Index is (Time - Begin) // Step,
	(   Direction > 0
	->  First0 = Index,
	    Last0 is Index + Points - 1
	;   First0 is Index - Points + 1,
	    Last0 = Index
	),
	First is max(First0, 0),
	Last is min(Last0, Count - 1),
	(   First > Last
	->  Sum = 0
	;   From is First + 1,
	    arg(From, Prefix, Before),
	    Through is Last + 2,
	    arg(Through, Prefix, Upto),
	    Sum is Upto - Before
	).

    % Runs Goal, a pass over the grid that changes no moves, with the moves
    % of every camera and person turned into prefix sums over the grid:
    % argument I + 1 of a sum term holds the sum of the moves at grid points
    % 0 to I - 1 (one move per grid point, the first fact of its time).
    % Moves off the grid leave their camera and person to the window walk.
    % The pass also tries only the person rules that are configured, and
    % reads the speaking spans as they stand at its start.
with_move_sums(Goal) :-
	move_sums_budget(Budget),
	with_move_sums(Budget, Goal).

with_move_sums(Budget, Goal) :-
	setup_call_cleanup(( nb_setval(av_pass_rule_cameras, none),
			     build_move_sums(Budget),
			     configured_person_rules(Rules),
			     nb_setval(av_person_rules, Rules),
			     (   speaking_table(Table)
			     ->  nb_setval(av_speaking_pinned, Table)
			     ;   true
			     )
			   ),
			   Goal,
			   ( nb_setval(av_move_sums, none),
			     nb_setval(av_pass_rule_cameras, none),
			     nb_setval(av_person_rules, none),
			     nb_setval(av_speaking_pinned, none)
			   )).

configured_person_rules(Rules) :-
	findall(Rule,
		(   person_rule_configuration(Rule, Configuration),
		    \+ \+ call(Configuration)
		),
		Rules).

    % Every person rule with the configuration it needs, in clause order.
person_rule_configuration(Rule, Configuration) :-
	camera_bound_person_rule(Rule, _, Configuration, _, _, _, _).
person_rule_configuration(p_const, rule_configuration_dynamic(p_const, _, _)).
person_rule_configuration(p_past_speaking_exp, rule_configuration(p_past_speaking_exp, _)).
person_rule_configuration(p_past_speaking_inv_exp, rule_configuration(p_past_speaking_inv_exp, _)).
person_rule_configuration(p_past_speaking_cos, rule_configuration(p_past_speaking_cos, _)).
person_rule_configuration(p_future_speaking_exp, rule_configuration(p_future_speaking_exp, _)).
person_rule_configuration(p_future_speaking_cos, rule_configuration(p_future_speaking_cos, _)).
person_rule_configuration(p_future_past_speaking_exp, rule_configuration(p_future_past_speaking_exp, _, _)).
person_rule_configuration(square_speaking, rule_configuration(square_speaking)).

build_move_sums(Budget) :-
	once(begin(Begin)),
	once(end(End)),
	once(step(Step)),
	Count is max(0, (End - Begin) // Step + 1),
	findall(Kind-Groups,
		(   member(Kind, [head_move, hand_move]),
		    move_groups(Kind, Groups)
		),
		KindGroups),
	move_sum_tables(KindGroups, Begin, Step, Count, Budget, Pairs),
	list_to_assoc(Pairs, Table),
	nb_setval(av_move_sums, sums(Begin, Step, Count, Table)).

    % How many prefix sums (one per grid point, camera and person) the pass
    % keeps on the engine's stacks at most; the moves of the cameras and
    % persons past it are walked as outside the pass.
move_sums_budget(4000000).

    % The moves of Kind as (Camera-Person)-[Time-Distance, ...] in time order.
move_groups(Kind, Groups) :-
	Move =.. [Kind, Time, Camera, Person, Distance],
	findall((Camera-Person-Time)-Distance, Move, Moves),
	    % keysort is stable: the moves of one time stay in fact order.
	keysort(Moves, Sorted),
	findall((C-P)-(T-D), member((C-P-T)-D, Sorted), ByCameraPerson),
	group_pairs_by_key(ByCameraPerson, Groups).

move_sum_tables([], _, _, _, _, []).
move_sum_tables([_-[]|KindGroups], Begin, Step, Count, Budget, Pairs) :-
	!,
	move_sum_tables(KindGroups, Begin, Step, Count, Budget, Pairs).
move_sum_tables([Kind-[(Camera-Person)-Timed|Groups]|KindGroups], Begin, Step,
		Count, Budget, [(Kind-Camera-Person)-Sums|Pairs]) :-
	Size is Count + 1,
	(   Size =< Budget,
	    grid_moves(Timed, Begin, Step, Count, -1, Indexed)
	->  prefix_sums(Indexed, 0, Count, 0, Prefix),
	    Sums =.. [sums|Prefix],
	    Budget1 is Budget - Size
	;   Sums = scan,
	    Budget1 = Budget
	),
	move_sum_tables([Kind-Groups|KindGroups], Begin, Step, Count, Budget1, Pairs).

grid_moves([], _, _, _, _, []).
grid_moves([Time-Distance|Moves], Begin, Step, Count, Previous, Indexed) :-
	integer(Time),
	(Time - Begin) mod Step =:= 0,
	Index is (Time - Begin) // Step,
	Index >= 0,
	Index < Count,
	(   Index =:= Previous
	->  Indexed = Indexed1
	;   Indexed = [Index-Distance|Indexed1]
	),
	grid_moves(Moves, Begin, Step, Count, Index, Indexed1).

prefix_sums(Moves, Index, Count, Sum, [Sum|Sums]) :-
	(   Index >= Count
	->  Sums = []
	;   (   Moves = [Index-Distance|Rest]
	    ->  Sum1 is Sum + Distance
	    ;   Rest = Moves,
		Sum1 = Sum
	    ),
	    Index1 is Index + 1,
	    prefix_sums(Rest, Index1, Count, Sum1, Sums)
	).

moving_value(Rate, Min, Max, Value) :-
	R is Rate,
	R >= Min,
	Value is (min(R, Max) - Min) / (Max - Min).

    % No s_person_mult for the person: no activity.
evaluate_person_activity(Time, Person, Activity) :-
	once(rule_configuration_dynamic(s_person_mult, Person, Multiplier)),
	(   nb_current(av_person_rules, Rules),
	    Rules \== none
	->  findall(Value,
		    (   member(Rule, Rules),
			person_rule(Rule, Time, Person, Value)
		    ),
		    Values)
	;   findall(Value, person_rule(_, Time, Person, Value), Values)
	),
	(   Values == []
	->  Best = 0
	;   max_list(Values, Best)
	),
	Activity is min(Best * Multiplier, 1.0).

    % The first person without an activity ends the pass.
generate_person_activity(Time) :-
	(   forall(person(Person),
		   (   evaluate_person_activity(Time, Person, Activity),
		       assertz(person_activity(Time, Person, Activity))
		   ))
	->  true
	;   true
	).

person_visible(Time, Person, Camera, Visibility) :-
	(   fixed_visible(Person, Camera, Fixed)
	->  (   person_movement(Time, Person, State),
		fixed_visibility_regarding_state(Camera, Persons, States, Multiplier),
		memberchk(Person, Persons),
		memberchk(State, States)
	    ->  Visibility is min(max(Fixed * Multiplier, 0), 1)
	    ;   Visibility = Fixed
	    )
	;   future_past_person_visible(Time, Person, Camera, Visibility)
	).

    % Scores the person's mean head position in the camera's rectangle:
    % 1 in the horizontal middle and high in the picture, 0 at the edges.
future_past_person_visible(Time, Person, Camera, Visibility) :-
	camera_rectangle(Camera, X, Y, W, H, Parent, VirtualId),
	mean_head_position(Time, Person, Parent, MeanX, MeanY),
	X =< MeanX, MeanX < X + W,
	Y =< MeanY, MeanY < Y + H,
	(   is_moving_virtual_camera(Camera)
	->  moving_virtual_camera_id(Person, VirtualId)
	;   true
	),
	Horizontal is 1 - abs(X + W / 2 - MeanX) / (W / 2),
	(   Parent =:= 3
	->  K = 0.5
	;   K = 1
	),
	Vertical is 1 - min((K * MeanY - Y) / H, 1),
	Visibility is min((Horizontal + Vertical) / 2, 1).

future_past_person_position(Time, Person, Camera, MeanX, MeanY) :-
	camera_rectangle(Camera, X, Y, W, H, Camera, _),
	mean_head_position(Time, Person, Camera, MeanX, MeanY),
	X =< MeanX, MeanX < X + W,
	Y =< MeanY, MeanY < Y + H.

    % A given camera has one rectangle: no choice point is left behind.
camera_rectangle(Camera, X, Y, W, H, Parent, VirtualId) :-
	(   nonvar(Camera)
	->  once(camera(Camera, X, Y, W, H, Parent, VirtualId))
	;   camera(Camera, X, Y, W, H, Parent, VirtualId)
	).

    % The mean of the person's head centres on Parent over the future and the
    % past windows of s_person_visible_window. Every camera asks for the
    % means of the same windows at a step: one walk gives the means on every
    % parent, kept for the latest time while the head facts stay as they are.
mean_head_position(Time, Person, Parent, MeanX, MeanY) :-
	rule_configuration(s_person_visible_window, Past, Future),
	    % The scoring of a step reads the heads' generation once for all
	    % cameras (scoring_activities/1).
	(   nb_current(av_scoring_heads, heads(Scored, Generation0)),
	    Scored == Time
	->  Generation = Generation0
	;   predicate_property(head(_, _, _, _, _, _, _, _, _, _),
			       last_modified_generation(Generation))
	),
	Key = key(Person, Past, Future),
	(   nb_current(av_head_means, means(Time, Generation, Known)),
	    memberchk(Key-Found, Known)
	->  Means = Found
	;   (   prefix_head_means(Time, Person, Past, Future, Generation, Means0)
	    ->  Means = Means0
	    ;   person_head_means(Time, Person, Past, Future, Means)
	    ),
	    (   nb_current(av_head_means, means(Time, Generation, Known))
	    ->  nb_setval(av_head_means, means(Time, Generation, [Key-Means|Known]))
	    ;   nb_setval(av_head_means, means(Time, Generation, [Key-Means]))
	    )
	),
	memberchk(Parent-(MeanX, MeanY), Means).

    % Parent-(MeanX, MeanY) for every camera that sees the person's head in
    % the windows: the positions of head_positions/6 forwards, then
    % backwards, summed in that order.
person_head_means(Time, Person, Past, Future, Means) :-
	once(step(Step)),
	Back is -Step,
	head_position_sums(Time, Step, Future, Person, [], Sums0),
	head_position_sums(Time, Back, Past, Person, Sums0, Sums),
	findall(Camera-(MeanX, MeanY),
		(   member(Camera-sums(SumX, SumY, Count), Sums),
		    MeanX is SumX / Count,
		    MeanY is SumY / Count
		),
		Means).

head_position_sums(Time, Direction, Window, Person, Sums0, Sums) :-
	(   integer(Window),
	    integer(Direction),
	    Direction =\= 0
	->      % The whole window in one search: point K is Time + K * Direction.
	    Last is (Window + abs(Direction) - 1) // abs(Direction) - 1,
	    findall(K-(Camera-(X, Y)),
		    (   between(0, Last, K),
			At is Time + K * Direction,
			head(At, Camera, _, X, Y, _, _, _, _, Person)
		    ),
		    Found),
	    add_first_values(Found, add_position, none, [], Sums0, Sums)
	;   head_position_walk(Time, Direction, Window, Person, Sums0, Sums)
	).

head_position_walk(Time, Direction, Window, Person, Sums0, Sums) :-
	(   Window > 0,
	    Direction =\= 0
	->  findall(0-(Camera-(X, Y)),
		    head(Time, Camera, _, X, Y, _, _, _, _, Person),
		    Found),
	    add_first_values(Found, add_position, none, [], Sums0, Sums1),
	    Next is Time + Direction,
	    Remaining is Window - abs(Direction),
	    head_position_walk(Next, Direction, Remaining, Person, Sums1, Sums)
	;   Sums = Sums0
	).


add_position([], Camera, (X, Y), [Camera-sums(SumX, SumY, 1)]) :-
	SumX is 0 + X,
	SumY is 0 + Y.
add_position([Camera0-Sums0|Rest0], Camera, (X, Y), Sums) :-
	(   Camera0 == Camera
	->  Sums0 = sums(SumX0, SumY0, Count0),
	    SumX is SumX0 + X,
	    SumY is SumY0 + Y,
	    Count is Count0 + 1,
	    Sums = [Camera-sums(SumX, SumY, Count)|Rest0]
	;   Sums = [Camera0-Sums0|Rest],
	    add_position(Rest0, Camera, (X, Y), Rest)
	).

    % The heads as prefix sums over the grid, per person and camera, so that
    % the means of a window take a few subtractions instead of a walk. Built
    % at the end of init in the modes that make every head there; a person
    % has sums only when all their heads lie on the grid with whole-number
    % centres (integer sums are exact, so the means are the walk's). The sums
    % hold while the heads stay as they were at the build, or lose only the
    % times below Floor (the garbage collector's limit): av_head_prefix_valid
    % is valid(Generation, Floor) then, none otherwise.
build_head_prefix :-
	nb_setval(av_head_prefix_valid, none),
	nb_setval(av_head_prefix, none),
	(   test_mode([offline, half_realtime]),
	    once(begin(Begin)),
	    once(end(End)),
	    once(step(Step)),
	    integer(Begin),
	    integer(End),
	    integer(Step),
	    Step > 0,
	    End >= Begin,
	    current_predicate(head/10)
	->  head_generation(Generation),
	    Count is (End - Begin) // Step + 1,
	    findall(Person-(Camera-Time-(X, Y)),
		    head(Time, Camera, _, X, Y, _, _, _, _, Person),
		    Heads),
	    keysort(Heads, ByPerson),
	    group_pairs_by_key(ByPerson, Groups),
	    head_prefix_budget(Budget),
	    person_head_prefixes(Groups, Begin, Step, Count, Budget, Pairs),
	    list_to_assoc(Pairs, Table),
	    nb_setval(av_head_prefix, prefix(Begin, Step, Count, Table)),
	    nb_setval(av_head_prefix_valid, valid(Generation, none))
	;   true
	).

head_generation(Generation) :-
	(   predicate_property(head(_, _, _, _, _, _, _, _, _, _),
			       last_modified_generation(Found))
	->  Generation = Found
	;   Generation = none
	).

    % How many prefix sums (three per grid point, camera and person) the
    % table keeps at most; the persons past it are walked.
head_prefix_budget(3000000).

    % Person-Cameras, Cameras a list of Camera-sums(X, Y, Count) with the
    % prefix sums as terms, or Person-walk for a person left to the walk.
person_head_prefixes([], _, _, _, _, []).
person_head_prefixes([Person-Heads|Groups], Begin, Step, Count, Budget,
		     [Person-Prefixes|Pairs]) :-
	(   ground(Person),
	    grid_head_indices(Heads, Begin, Step, Count, Indexed),
	    msort_stable_cameras(Indexed, ByCamera),
	    length(ByCamera, Cameras),
	    Size is 3 * Cameras * (Count + 1),
	    Size =< Budget
	->  findall(Camera-sums(PX, PY, PC),
		    (   member(Camera-Points, ByCamera),
			head_prefix_sums(Points, 0, Count, 0, 0, 0, XL, YL, CL),
			PX =.. [s|XL],
			PY =.. [s|YL],
			PC =.. [s|CL]
		    ),
		    Prefixes),
	    Budget1 is Budget - Size
	;   Prefixes = walk,
	    Budget1 = Budget
	),
	person_head_prefixes(Groups, Begin, Step, Count, Budget1, Pairs).

    % (Camera-Index)-(X, Y) for every head, in fact order; fails at a head
    % off the grid, outside it or with a centre that is no integer.
grid_head_indices([], _, _, _, []).
grid_head_indices([Camera-Time-(X, Y)|Heads], Begin, Step, Count,
		  [(Camera-Index)-(X, Y)|Indexed]) :-
	ground(Camera),
	integer(Time),
	integer(X),
	integer(Y),
	(Time - Begin) mod Step =:= 0,
	Index is (Time - Begin) // Step,
	Index >= 0,
	Index < Count,
	grid_head_indices(Heads, Begin, Step, Count, Indexed).

    % Camera-[Index-(X, Y), ...] in index order, one head per index: the
    % first fact of its time, as the walk counts it (keysort is stable).
msort_stable_cameras(Indexed, ByCamera) :-
	keysort(Indexed, Sorted),
	findall(C-(I-P), member((C-I)-P, Sorted), Pairs),
	group_pairs_by_key(Pairs, Grouped),
	findall(C-Firsts,
		(   member(C-Points, Grouped),
		    first_per_index(Points, none, Firsts)
		),
		ByCamera).

first_per_index([], _, []).
first_per_index([Index-Position|Points], Previous, Firsts) :-
	(   Index == Previous
	->  Firsts = Firsts1
	;   Firsts = [Index-Position|Firsts1]
	),
	first_per_index(Points, Index, Firsts1).

    % Element I + 1 holds the sums of the heads at grid points 0 to I - 1.
head_prefix_sums(Points, Index, Count, SX, SY, SC, [SX|XL], [SY|YL], [SC|CL]) :-
	(   Index >= Count
	->  XL = [],
	    YL = [],
	    CL = []
	;   (   Points = [Index-(X, Y)|Rest]
	    ->  SX1 is SX + X,
		SY1 is SY + Y,
		SC1 is SC + 1
	    ;   Rest = Points,
		SX1 = SX,
		SY1 = SY,
		SC1 = SC
	    ),
	    Index1 is Index + 1,
	    head_prefix_sums(Rest, Index1, Count, SX1, SY1, SC1, XL, YL, CL)
	).

    % The means of person_head_means/5 from the prefix sums, when they hold
    % for the windows at Time; fails where the walk must decide.
prefix_head_means(Time, Person, Past, Future, Generation, Means) :-
	nb_current(av_head_prefix_valid, valid(Generation, Floor)),
	nb_current(av_head_prefix, prefix(Begin, Step, Count, Table)),
	once(step(Step)),
	integer(Time),
	integer(Past),
	integer(Future),
	ground(Person),
	(Time - Begin) mod Step =:= 0,
	window_points(Past, Step, PastPoints),
	window_points(Future, Step, FuturePoints),
	(   Floor == none
	->  true
	;   Floor =< Time - max(PastPoints - 1, 0) * Step
	),
	(   get_assoc(Person, Table, Prefixes)
	->  Prefixes \== walk,
	    Index is (Time - Begin) // Step,
	    window_range(Index, 0, FuturePoints, Count, FutureFirst, FutureLast),
	    Back is -(PastPoints - 1),
	    window_range(Index, Back, PastPoints, Count, PastFirst, PastLast),
	    findall(Camera-(MeanX, MeanY),
		    (   member(Camera-sums(PX, PY, PC), Prefixes),
			range_sum(PC, FutureFirst, FutureLast, FC),
			range_sum(PC, PastFirst, PastLast, BC),
			N is FC + BC,
			N > 0,
			range_sum(PX, FutureFirst, FutureLast, FX),
			range_sum(PX, PastFirst, PastLast, BX),
			range_sum(PY, FutureFirst, FutureLast, FY),
			range_sum(PY, PastFirst, PastLast, BY),
			MeanX is (FX + BX) / N,
			MeanY is (FY + BY) / N
		    ),
		    Means)
	;   Means = []
	).

    % The grid points a window of Window ms covers, as head_position_sums/6
    % counts them.
window_points(Window, Step, Points) :-
	Points is max((Window + Step - 1) // Step, 0).

    % The indices From + Offset onwards for Points points, clipped to the grid.
window_range(Index, Offset, Points, Count, First, Last) :-
	First is max(Index + Offset, 0),
	Last is min(Index + Offset + Points - 1, Count - 1).

range_sum(Prefix, First, Last, Sum) :-
	(   First > Last
	->  Sum = 0
	;   From is First + 1,
	    Through is Last + 2,
	    arg(From, Prefix, Before),
	    arg(Through, Prefix, Upto),
	    Sum is Upto - Before
	).

    % Called by the garbage collector around its retracts of the heads below
    % Limit: sums that held before it still hold above Limit.
head_prefix_collected(Before, Limit) :-
	(   nb_current(av_head_prefix_valid, valid(Before, Floor0))
	->  head_generation(After),
	    (   Floor0 == none
	    ->  Floor = Limit
	    ;   Floor is max(Floor0, Limit)
	    ),
	    nb_setval(av_head_prefix_valid, valid(After, Floor))
	;   true
	).
