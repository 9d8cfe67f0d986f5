%! head(?Time, ?Camera, ?Person) is nondet.
%
%  head/3, head/5, head/6, hand/4 and hand/6: the fields of the
%  observations head/10 and hand/10 that the rules read.
head(Time, Camera, Person) :-
	head(Time, Camera, _, _, _, _, _, _, _, Person).

%! head(?Time, ?Camera, ?Person, ?CenterX, ?CenterY) is nondet.
head(Time, Camera, Person, CenterX, CenterY) :-
	head(Time, Camera, _, CenterX, CenterY, _, _, _, _, Person).

%! head(?Time, ?Camera, ?Object, ?Person, ?CenterX, ?CenterY) is nondet.
head(Time, Camera, Object, Person, CenterX, CenterY) :-
	head(Time, Camera, Object, CenterX, CenterY, _, _, _, _, Person).

%! hand(?Time, ?Camera, ?Object, ?Person) is nondet.
hand(Time, Camera, Object, Person) :-
	hand(Time, Camera, Object, _, _, _, _, _, _, Person).

%! hand(?Time, ?Camera, ?Object, ?Person, ?CenterX, ?CenterY) is nondet.
hand(Time, Camera, Object, Person, CenterX, CenterY) :-
	hand(Time, Camera, Object, CenterX, CenterY, _, _, _, _, Person).

%! generate_esf_heads(+Time) is det.
%
%  The presenter's heads at Time: one per large enough teacher observation,
%  the box collapsed onto its centre, and the heads generated at the
%  previous step carried forward until a new observation moves them.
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

%! add_person(+Person) is det.
add_person(Person) :-
	(   person(Person)
	->  true
	;   assertz(person(Person)),
	    update_person_count
	).

%! generate_all_persons is det.
generate_all_persons :-
	write_begin('generating persons'),
	retractall(person(_)),
	forall(observed_person(Person),
	       (   person(Person)
	       ->  true
	       ;   assertz(person(Person))
	       )),
	write_done.

%! observed_person(-Person) is nondet.
observed_person(Person) :-
	start_speaking(_, Person).
observed_person(Person) :-
	stop_speaking(_, Person).
observed_person(Person) :-
	hand(_, _, _, Person).
observed_person(Person) :-
	head(_, _, Person).

%! update_person_count is det.
update_person_count :-
	aggregate_all(count, person(_), Count),
	retractall(person_count(_)),
	assertz(person_count(Count)).

%! is_speaking_all(+Time, ?Person, -Duration) is nondet.
%
%  One solution per start that opens a span still open at Time: no stop
%  at the start itself, and no stop since then that is not also a start.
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

%! is_speaking(+Time, +Person, -Duration) is semidet.
%! is_speaking(+Time, -Person, -Duration) is nondet.
%
%  The longest span open at Time.
is_speaking(Time, Person, Duration) :-
	(   number(Time),
	    speaking_table(Table)
	->  table_person(Table, Person, Spans),
	    span_start_at(Spans, Time, Start),
	    Duration is Time - Start
	;   aggregate_all(max(D), is_speaking_all(Time, Person, D), Duration)
	).

%! is_speaking(+Time, +Person) is semidet.
%! is_speaking(+Time, -Person) is nondet.
is_speaking(Time, Person) :-
	(   number(Time),
	    speaking_table(Table)
	->  table_person(Table, Person, Spans),
	    span_start_at(Spans, Time, _)
	;   is_speaking_all(Time, Person, _),
	    !
	).

%! will_speak(+Time, +Person, -Wait) is semidet.
%! will_speak(+Time, -Person, -Wait) is nondet.
%
%  Wait until the next start that opens a span, when no stop comes first.
will_speak(Time, Person, Wait) :-
	(   number(Time),
	    speaking_table(Table)
	->  table_person(Table, Person, Spans),
	    \+ span_start_at(Spans, Time, _),
	    next_event_after(Spans, Time, Start, start),
	    Wait is Start - Time
	;   will_speak_scan(Time, Person, Wait)
	).

%! will_speak_scan(+Time, ?Person, -Wait) is nondet.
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

%! speaking_table(-Table) is semidet.
%
%  The speaking facts as spans per person, rebuilt when they change: the
%  speaking rules run for every person at every grid point, and scanning
%  all turns there would cost more the longer the meeting.
%  A start and a stop at one time cancel out; a span opens at a start
%  with no stop at its time and lasts until the next stop with no start
%  at its time.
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

%! build_speaking_table(-Table) is det.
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

%! person_spans(+Events, -Spans) is det.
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

%! pure_events(+Events, -Pure) is det.
%
%  One event per time: start, stop, or none when both happen.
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

%! open_spans(+Events, +State, -Spans) is det.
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

%! table_person(+Table, ?Person, -Spans) is nondet.
table_person(Table, Person, Spans) :-
	(   nonvar(Person)
	->  get_assoc(Person, Table, Spans)
	;   gen_assoc(Person, Table, Spans)
	).

%! span_start_at(+Spans, +Time, -Start) is semidet.
span_start_at(spans(Count, Starts, Ends, _, _, _), Time, Start) :-
	last_at_or_before(Starts, 1, Count, Time, 0, Index),
	Index > 0,
	arg(Index, Ends, End),
	(   End == inf
	->  true
	;   Time < End
	),
	arg(Index, Starts, Start).

%! next_event_after(+Spans, +Time, -EventTime, -Kind) is semidet.
next_event_after(spans(_, _, _, Count, Times, Kinds), Time, EventTime, Kind) :-
	last_at_or_before(Times, 1, Count, Time, 0, Before),
	Index is Before + 1,
	Index =< Count,
	arg(Index, Times, EventTime),
	arg(Index, Kinds, Kind).

%! last_at_or_before(+Values, +Low, +High, +Time, +Found0, -Found) is det.
%
%  Bisection: the greatest index in Low..High whose value is at most Time
%  (Found when there is none), the values rising with the index.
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

%! person_movement(+Time, ?Person, -State) is nondet.
%
%  The state of the person's latest movement at or before Time.
person_movement(Time, Person, State) :-
	movement(At, Person, State),
	At =< Time,
	\+ ( movement(Later, Person, _),
	     Later > At,
	     Later =< Time
	   ).

%! person_rule(?Rule, +Time, +Person, -Value) is nondet.
%
%  The camera-bound rules count for the person with their best value over
%  the cameras that are their own parent: the physical ones and -1.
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

%! person_camera_rule_values(+Rule, +Moves, +Time, +Person, +Cameras, -Values) is det.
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

%! pass_camera_rule(+Rule, +Time, +Person, +Camera, +Prefix, -Value) is nondet.
%
%  person_camera_rule/5 in a pass, with the camera's prefix sums at hand:
%  the sums of window_sum/7 without looking them up for every window.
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

%! pass_rule_cameras(+Rule, +Moves, +Person, -Moving, -StillValues) is det.
%
%  In a pass the cameras on which the person moves and the value of the
%  still ones are the same at every grid point: found once per rule and
%  person, and forgotten with the pass's sums.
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

%! camera_bound_person_rule(?Rule, ?Moves, -Configuration, -Past, -Future, -Min, -Max) is nondet.
%
%  The moves the rule sums, its configuration, and the windows it sums
%  them over (0 for none); an unconfigured rule is not tried on every
%  camera.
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

%! own_parent_camera(-Camera) is multi.
own_parent_camera(Camera) :-
	camera(Camera, _, _).
own_parent_camera(-1).

%! person_rule(?Rule, +Time, +Person, +Camera, -Value) is nondet.
person_rule(Rule, Time, Person, Camera, Value) :-
	camera_rectangle(Camera, _, _, _, _, Parent, _),
	person_camera_rule(Rule, Time, Person, Parent, Value).

%! person_camera_rule(?Rule, +Time, +Person, +Parent, -Value) is nondet.
%
%  The camera-bound rules, on the moves seen by the camera's parent: the
%  rate R is the moves summed over the windows divided by their length.
person_camera_rule(Rule, Time, Person, Parent, Value) :-
	camera_bound_person_rule(Rule, Moves, Configuration, Past, Future, Min, Max),
	call(Configuration),
	future_moves(Moves, Time, Future, Parent, Person, FutureSum),
	past_moves(Moves, Time, Past, Parent, Person, PastSum),
	moving_value((FutureSum + PastSum) / (Future + Past), Min, Max, Value).

%! cameras_person_rule(+Rule, +Time, +Person, +Cameras, -Value) is nondet.
%
%  A camera-bound rule on all Cameras at once, from the sums of the moves
%  of every camera and person over the rule's windows (window_move_sums/5):
%  the same sums as the walk of each camera on its own.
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

%! still_person_camera_rule(+Rule, -Value) is nondet.
%
%  The value on a camera without moves: both sums 0.
still_person_camera_rule(Rule, Value) :-
	camera_bound_person_rule(Rule, _, Configuration, Past, Future, Min, Max),
	call(Configuration),
	moving_value((0 + 0) / (Future + Past), Min, Max, Value).

%! configured_person_rules(-Rules) is det.
configured_person_rules(Rules) :-
	findall(Rule,
		(   person_rule_configuration(Rule, Configuration),
		    \+ \+ call(Configuration)
		),
		Rules).

%! person_rule_configuration(?Rule, -Configuration) is nondet.
%
%  Every person rule with the configuration it needs, in clause order.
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

%! moving_value(+Rate, +Min, +Max, -Value) is semidet.
moving_value(Rate, Min, Max, Value) :-
	R is Rate,
	R >= Min,
	Value is (min(R, Max) - Min) / (Max - Min).

%! evaluate_person_activity(+Time, +Person, -Activity) is semidet.
%
%  No s_person_mult for the person: no activity.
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

%! generate_person_activity(+Time) is det.
%
%  The first person without an activity ends the pass.
generate_person_activity(Time) :-
	(   forall(person(Person),
		   (   evaluate_person_activity(Time, Person, Activity),
		       assertz(person_activity(Time, Person, Activity))
		   ))
	->  true
	;   true
	).

%! person_visible(+Time, +Person, +Camera, -Visibility) is semidet.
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

%! future_past_person_visible(+Time, +Person, ?Camera, -Visibility) is nondet.
%
%  Scores the person's mean head position in the camera's rectangle:
%  1 in the horizontal middle and high in the picture, 0 at the edges.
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

%! future_past_person_position(+Time, +Person, ?Camera, -MeanX, -MeanY) is nondet.
future_past_person_position(Time, Person, Camera, MeanX, MeanY) :-
	camera_rectangle(Camera, X, Y, W, H, Camera, _),
	mean_head_position(Time, Person, Camera, MeanX, MeanY),
	X =< MeanX, MeanX < X + W,
	Y =< MeanY, MeanY < Y + H.

%! camera_rectangle(+Camera, -X, -Y, -W, -H, -Parent, -VirtualId) is semidet.
%! camera_rectangle(-Camera, -X, -Y, -W, -H, -Parent, -VirtualId) is nondet.
%
%  A given camera has one rectangle: no choice point is left behind.
camera_rectangle(Camera, X, Y, W, H, Parent, VirtualId) :-
	(   nonvar(Camera)
	->  once(camera(Camera, X, Y, W, H, Parent, VirtualId))
	;   camera(Camera, X, Y, W, H, Parent, VirtualId)
	).

%! mean_head_position(+Time, +Person, +Parent, -MeanX, -MeanY) is semidet.
%
%  The mean of the person's head centres on Parent over the future and the
%  past windows of s_person_visible_window. Every camera asks for the
%  means of the same windows at a step: one walk gives the means on every
%  parent, kept for the latest time while the head facts stay as they are.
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
