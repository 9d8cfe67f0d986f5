%! camera(?Camera, -X, -Y, -Width, -Height, -Parent, -VirtualId) is nondet.
camera(Camera, 0, 0, Width, Height, Camera, 1) :-
	camera(Camera, Width, Height).
camera(Camera, X, Y, Width, Height, Parent, VirtualId) :-
	  % A known number is looked up by its view (camera_view/3 tells how),
	  % so that the rules that test one camera do not walk every view.
	(   integer(Camera)
	->  (   Camera >= 10000
	    ->  Parent0 is Camera // 10000,
		VirtualId0 is Camera mod 10000,
		(   virtual_camera(Parent0, VirtualId0, Ratio, CenterX, CenterY),
		    Parent = Parent0,
		    VirtualId = VirtualId0
		;   undecoded_view(Camera, Parent0, VirtualId0, Parent, VirtualId,
				   Ratio, CenterX, CenterY)
		)
	    ;   virtual_camera(0, Camera, Ratio, CenterX, CenterY),
		\+ camera(Camera, _, _),
		Parent = 0,
		VirtualId = Camera
	    )
	;   virtual_camera(Parent, VirtualId, Ratio, CenterX, CenterY),
	    virtual_camera_number(Parent, VirtualId, Camera)
	),
	camera(Parent, ParentWidth, ParentHeight),
	X is CenterX - ParentWidth / 2 / Ratio,
	Y is CenterY - ParentHeight / 2 / Ratio,
	Width is ParentWidth / Ratio,
	Height is ParentHeight / Ratio.
camera(-1, -1, -1, -1, -1, -1, -1).

%! camera(?Camera, -X, -Y, -Width, -Height) is nondet.
camera(Camera, X, Y, Width, Height) :-
	camera(Camera, X, Y, Width, Height, _, _).

%! camera(?Camera) is nondet.
%
%  The numbers in universe order, without the geometry camera/7 computes.
camera(Camera) :-
	camera(Camera, _, _).
camera(Camera) :-
	virtual_camera(Parent, VirtualId, _, _, _),
	camera(Parent, _, _),
	virtual_camera_number(Parent, VirtualId, Camera).
camera(-1).

%! is_empty_camera(+Camera) is semidet.
is_empty_camera(Camera) :-
	Camera < 0.

%! camera_view(+Camera, -Parent, -VirtualId) is semidet.
%
%  The view (Parent, VirtualId) a camera number names in the camera
%  universe. The number decodes into Parent = Camera // 10000 and VirtualId
%  = Camera mod 10000, so the views of camera 0 have the numbers below
%  10000; there a physical camera's own number stays the physical camera's.
%  A view whose VirtualId is 10000 or more does not decode: a number that
%  decodes to no view is looked up in the views' own table. A number below
%  0 (the empty camera) names no view.
camera_view(Camera, Parent, VirtualId) :-
	(   Camera >= 10000
	->  Parent0 is Camera // 10000,
	    VirtualId0 is Camera mod 10000,
	    (   virtual_camera(Parent0, VirtualId0, _, _, _),
		camera(Parent0, _, _)
	    ->  Parent = Parent0,
		VirtualId = VirtualId0
	    ;   undecoded_view(Camera, Parent0, VirtualId0, Parent, VirtualId, _, _, _),
		camera(Parent, _, _)
	    ->  true
	    )
	;   virtual_camera(0, Camera, _, _, _),
	    camera(0, _, _),
	    \+ camera(Camera, _, _)
	->  Parent = 0,
	    VirtualId = Camera
	).

undecoded_view(Camera, Parent0, VirtualId0, Parent, VirtualId, Ratio, CenterX, CenterY) :-
	\+ virtual_camera(Parent0, VirtualId0, _, _, _),
	virtual_camera(Parent, VirtualId, Ratio, CenterX, CenterY),
	VirtualId >= 10000,
	virtual_camera_number(Parent, VirtualId, Number),
	Number =:= Camera.

%! is_virtual_camera(+Camera, -Parent) is semidet.
%! is_virtual_camera(-Camera, -Parent) is nondet.
is_virtual_camera(Camera, Parent) :-
	(   integer(Camera)
	->  camera_view(Camera, ViewParent, _),
	    !,
	    Parent = ViewParent
	;   camera(Camera, _, _, _, _, Parent, _),
	    Parent \== Camera
	).

%! is_virtual_camera(?Camera) is nondet.
is_virtual_camera(Camera) :-
	is_virtual_camera(Camera, _).

%! parent_camera(+Camera, -Parent) is semidet.
%
%  A parent set by hand wins over the one the camera number gives.
parent_camera(Camera, Parent) :-
	fixed_parent_camera(Camera, Fixed),
	!,
	Parent = Fixed.
parent_camera(Camera, Parent) :-
	is_virtual_camera(Camera, Parent).

%! camera_exp_base(-Base) is det.
%
%  -ln 0.01: exp(-base * X) falls from 1 at X = 0 to 0.01 at X = 1.
camera_exp_base(4.605170185988092).

%! speaking_exp_base(-Base) is det.
speaking_exp_base(4.605170185988092).

%! last_output_parameters(+T, -Camera, -Parameters) is semidet.
%
%  The output history is kept newest first (asserta), so the first fact
%  not after T is the latest output at or before T.
last_output_parameters(T, Camera, Parameters) :-
	output(Time, LastCamera, LastParameters),
	Time =< T,
	!,
	Camera = LastCamera,
	Parameters = LastParameters.

%! last_output_parameters(+T, -Camera, -Duration, -Parameters) is semidet.
last_output_parameters(T, Camera, Duration, Parameters) :-
	output(Time, LastCamera, LastParameters),
	Time =< T,
	!,
	output_run_start(Time, LastCamera, Start, _, _, _),
	Camera = LastCamera,
	Parameters = LastParameters,
	Duration is T - Start.

%! output_run_start(+Time, +Camera, -Start, -Before, -BeforeCamera, -BeforeParameters) is semidet.
%
%  Walks the history back from the output at Time (camera Camera) to the
%  start of its run: Start is the oldest time of the run, Before the time of
%  the latest output with another camera (-1000000 and no camera when the
%  run reaches back to the first output), with that output's camera and
%  parameters.
output_run_start(Time, Camera, Start, Before, BeforeCamera, BeforeParameters) :-
	  % The scoring and the output rules ask for the same output, and every
	  % step asks again until the history changes: the latest answer is
	  % kept with the history's generation.
	(   ground(Time-Camera),
	    predicate_property(output(_, _, _), last_modified_generation(Generation))
	->  (   nb_current(av_run_start, run(Generation0, Time0, Camera0, Found)),
		Generation0 == Generation,
		Time0 == Time,
		Camera0 == Camera
	    ->  Found = found(Start, Before, BeforeCamera, BeforeParameters)
	    ;   output_run_walk(Time, Camera, Start, Before, BeforeCamera, BeforeParameters),
		nb_setval(av_run_start,
			  run(Generation, Time, Camera,
			      found(Start, Before, BeforeCamera, BeforeParameters)))
	    )
	;   output_run_walk(Time, Camera, Start, Before, BeforeCamera, BeforeParameters)
	).

%! output_run_walk(+Time, +Camera, -Start, -Before, -BeforeCamera, -BeforeParameters) is semidet.
output_run_walk(Time, Camera, Start, Before, BeforeCamera, BeforeParameters) :-
	  % The cut ends the walk at the first output of another camera.
	findall(Older,
		( output(Older, OlderCamera, _),
		  Older =< Time,
		  (   OlderCamera == Camera
		  ->  true
		  ;   !,
		      fail
		  ) ),
		Run),
	last(Run, Start),
	(   output(Older, OlderCamera, OlderParameters),
	    Older < Start
	->  Before = Older,
	    BeforeCamera = OlderCamera,
	    BeforeParameters = OlderParameters
	;   Before = -1000000,
	    BeforeCamera = none,
	    BeforeParameters = none
	).

%! last_output(+T, -Camera, -Duration) is semidet.
last_output(T, Camera, Duration) :-
	last_output_parameters(T, Camera, Duration, _).

%! last_output(+T, -Camera) is semidet.
last_output(T, Camera) :-
	last_output_parameters(T, Camera, _).

%! update_last_output_optimized(+T) is det.
%
%  Refreshed once per step, so that the rules of one step do not walk the
%  history again: the camera on air, its time on air and the camera shown
%  before its run (none when the run reaches back to the first output).
update_last_output_optimized(T) :-
	retractall(last_output_actual(_, _, _)),
	retractall(previous_output_actual(_, _, _)),
	(   output(Time, Camera, _),
	    Time =< T
	->  output_run_start(Time, Camera, Start, _, Previous, _),
	    Duration is T - Start,
	    assertz(last_output_actual(T, Camera, Duration)),
	    assertz(previous_output_actual(T, Camera, Previous))
	;   true
	).

%! previous_output_optimized(+T, +Camera, -Previous) is semidet.
%
%  The camera shown before the run of the camera on air, as
%  pred_last_output/4 gives it for that camera.
previous_output_optimized(T, Camera, Previous) :-
	(   current_predicate(previous_output_actual/3),
	    previous_output_actual(T, Camera, Stored)
	->  Stored \== none,
	    Previous = Stored
	;   pred_last_output(T, Camera, Previous, _)
	).

%! last_output_optimized(+T, -Camera, -Duration) is semidet.
last_output_optimized(T, Camera, Duration) :-
	(   last_output_actual(T, Actual, ActualDuration)
	->  Camera = Actual,
	    Duration = ActualDuration
	;   last_output(T, Camera, Duration)
	).

%! last_output_optimized(+T, -Camera) is semidet.
last_output_optimized(T, Camera) :-
	last_output_actual(T, Camera, _).

%! pred_last_output(+T, +Camera, -Previous, -Duration) is semidet.
pred_last_output(T, Camera, Previous, Duration) :-
	pred_last_output_parameters(T, Camera, Previous, Duration, _).

%! pred_last_output_parameters(+T, +Camera, -Previous, -Duration, -Parameters) is semidet.
pred_last_output_parameters(T, Camera, Previous, Duration, Parameters) :-
	output(Time, LastCamera, LastParameters),
	Time =< T,
	!,
	(   LastCamera \== Camera
	->  Previous = LastCamera,
	    Duration = 0,
	    Parameters = LastParameters
	;   output_run_start(Time, LastCamera, Start, Before, BeforeCamera, BeforeParameters),
	    Before > -1000000,
	    Previous = BeforeCamera,
	    Parameters = BeforeParameters,
	    Duration is T - Start
	).

%! evaluate_cameras(+T, -Evaluations) is det.
evaluate_cameras(T, Evaluations) :-
	(   test_mode([realtime])
	->  init_moving_virtual_cameras(T),
	    init_silverscreen_virtual_cameras(T)
	;   true
	),
	(   test_mode([half_realtime, realtime])
	->  ignore(generate_person_activity(T))
	;   true
	),
	update_last_output_optimized(T),
	update_model_state(T),
	set_virtual_camera_time(T),
	findall(Camera, camera(Camera), Cameras),
	  % The activities and heads stay as they are while the cameras are
	  % scored, as the output on air does: they are read once for all.
	setup_call_cleanup(scoring_activities(T),
			   once(evaluate_camera_list(Cameras, T, Evaluations)),
			     % The scoring group of cache_key/2, set back by name: a
			     % call of reset_caches/1 would cost every step.
			   ( nb_setval(av_scoring_activities, none),
			     nb_setval(av_scoring_heads, none) )),
	ignore(garbage_collector(T)).

%! scoring_activities(+T) is det.
scoring_activities(T) :-
	(   step_activities(T, Active, Idle)
	->  nb_setval(av_scoring_activities, activities(T, Active, Idle))
	;   nb_setval(av_scoring_activities, none)
	),
	(   predicate_property(head(_, _, _, _, _, _, _, _, _, _),
			       last_modified_generation(Generation))
	->  nb_setval(av_scoring_heads, heads(T, Generation))
	;   nb_setval(av_scoring_heads, none)
	).

%! evaluate_camera_list(+Cameras, +T, -Evaluations) is det.
%
%  The pairs come out in the reverse of the camera list's order;
%  find_max_cameras/2 relies on it to give the maxima in universe order.
evaluate_camera_list([], _, []).
evaluate_camera_list([Camera|Cameras], T, Evaluations) :-
	evaluate_camera_list(Cameras, T, Rest),
	(   candidate_score(T, Camera, Score)
	->  append(Rest, [(Camera, Score)], Evaluations)
	;   Evaluations = Rest
	).

%! candidate_score(+T, +Camera, -Score) is semidet.
%
%  The score of a candidate, greater than 0. A sum of 0 or less makes no
%  candidate whatever the factors are, so they are not looked at then; nor
%  are the factors after a factor 0 (the cut ends the collection there).
candidate_score(T, Camera, Score) :-
	findall(Value, add_camera_rule(_, T, Camera, Value), Values),
	Values \== [],
	sum_list(Values, Sum),
	Sum > 0,
	findall(Factor,
		( mult_camera_rule(_, T, Camera, Factor),
		  (   Factor =:= 0
		  ->  !
		  ;   true
		  ) ),
		Factors),
	(   Factors == []
	->  Score = Sum
	;   product_list(Factors, 1, Product),
	    Score is Sum * Product
	),
	Score > 0.

%! evaluate_camera(+T, +Camera, -Score) is semidet.
%
%  T and Camera are bound, so findall collects what bagof would.
evaluate_camera(T, Camera, Score) :-
	findall(Value, add_camera_rule(_, T, Camera, Value), Values),
	Values \== [],
	sum_list(Values, Sum),
	findall(Factor, mult_camera_rule(_, T, Camera, Factor), Factors),
	(   Factors == []
	->  Score = Sum
	;   product_list(Factors, 1, Product),
	    Score is Sum * Product
	).

%! product_list(+Factors, +Product0, -Product) is det.
product_list([], Product, Product).
product_list([Factor|Factors], Product0, Product) :-
	Product1 is Product0 * Factor,
	product_list(Factors, Product1, Product).

%! add_camera_rule(?Rule, +T, +Camera, -Value) is nondet.
add_camera_rule(c_anti_swap, T, Camera, 1) :-
	rule_configuration(c_anti_swap, Min),
	last_output_optimized(T, Current, Duration),
	Camera == Current,
	Duration < Min.
add_camera_rule(c_const, _, Camera, Value) :-
	rule_configuration_dynamic(c_const, Camera, Value).
add_camera_rule(c_const_model, _, Camera, Value) :-
	rule_configuration(c_const_model, Camera, Value, State),
	model_state(State).
add_camera_rule(c_initial_random_camera, _, Camera, 1) :-
	rule_configuration(c_initial_random_camera),
	\+ is_empty_camera(Camera),
	\+ output(_, _, _).
add_camera_rule(c_random_camera, _, Camera, 1) :-
	rule_configuration(c_random_camera),
	\+ is_empty_camera(Camera).
add_camera_rule(c_person_activity, T, Camera, Value) :-
	rule_configuration(c_person_activity),
	\+ is_empty_camera(Camera),
	camera_person_activity(T, Camera, Value).
add_camera_rule(c_intro_physical, T, Camera, Value) :-
	rule_configuration(c_intro_physical),
	model_state(intro),
	\+ is_empty_camera(Camera),
	\+ shown_before(T, Camera),
	(   add_camera_rule(c_person_activity, T, Camera, Activity)
	->  true
	;   Activity = 0
	),
	Value is 2 * (1 - Activity).
add_camera_rule(c_summarization1, T, -1, Value) :-
	rule_configuration(c_summarization1, Threshold0),
	summarization_threshold(c_summarization1, Threshold0, Threshold),
	mean_activity(T, Mean),
	Value is (1 - Mean) * Threshold.
add_camera_rule(c_summarization2, T, -1, 1) :-
	rule_configuration(c_summarization2, Threshold0),
	summarization_threshold(c_summarization2, Threshold0, Threshold),
	mean_activity(T, Mean),
	Mean < Threshold.
add_camera_rule(c_summarization3, T, -1, Value) :-
	rule_configuration(c_summarization3, Threshold0),
	summarization_threshold(c_summarization3, Threshold0, Threshold),
	mean_activity(T, Mean),
	step(Step),
	Before is T - Step,
	mean_activity(Before, MeanBefore),
	Value is (1 - abs(Mean - MeanBefore)) * Threshold.
add_camera_rule(c_summarization4, T, -1, 100) :-
	rule_configuration(c_summarization4),
	aggregate_all(sum(Activity), person_activity(T, _, Activity), Sum),
	Sum = 0.
add_camera_rule(c_past_slide_exp, T, Camera, Value) :-
	rule_configuration(c_past_slide_exp, Window),
	is_silverscreen_camera(Camera),
	aggregate_all(max(S),
		      ( slide_exchange(S, Camera), S > T - Window, S =< T ),
		      Latest),
	camera_exp_base(Base),
	Value is 1 - exp(-Base * (Window - (T - Latest)) / Window).
add_camera_rule(c_future_slide_exp, T, Camera, Value) :-
	rule_configuration(c_future_slide_exp, Window),
	is_silverscreen_camera(Camera),
	aggregate_all(min(S),
		      ( slide_exchange(S, Camera), S > T, S =< T + Window ),
		      Earliest),
	camera_exp_base(Base),
	Value is 1 - exp(-Base * (Window - (Earliest - T)) / Window).

%! camera_person_activity(+T, +Camera, -Value) is semidet.
%
%  Activity times visibility, summed over the persons and divided by their
%  number; fails when no product can be formed.
camera_person_activity(T, Camera, Value) :-
	(   step_activities(T, Active, Idle)
	->  findall(Product,
		    ( member(Person-Activity, Active),
		      activity_in_camera(T, Person, Camera, Activity, Product) ),
		    Products),
	    (   Products == []
	    ->  Idle == true
	    ;   true
	    )
	;   findall(Product,
		    ( person_activity(T, Person, Activity),
		      activity_in_camera(T, Person, Camera, Activity, Product) ),
		    Products),
	    Products \== []
	),
	sum_list(Products, Sum),
	  % Shared out as per_person/2 does, without the call: this is asked
	  % for every camera at every step.
	person_count(Count),
	(   Count > 0
	->  Value is Sum / Count
	;   Value = 0
	).

%! step_activities(+T, -Active, -Idle) is semidet.
%
%  Every camera reads the same activities at a step: the persons with an
%  activity above 0 in fact order, and whether some person has one of 0 or
%  less (a product 0, which adds nothing to the sum but makes it one): those
%  read for the scoring of the step, else those kept for the latest time
%  while the activities stay as they are.
step_activities(T, Active, Idle) :-
	number(T),
	(   nb_current(av_scoring_activities, activities(Scored, Active0, Idle0)),
	    Scored == T
	->  Active = Active0,
	    Idle = Idle0
	;   kept_activities(T, Active, Idle)
	).

%! kept_activities(+T, -Active, -Idle) is semidet.
kept_activities(T, Active, Idle) :-
	predicate_property(person_activity(_, _, _),
			   last_modified_generation(Generation)),
	(   nb_current(av_step_activities, activities(T0, Generation0, Active0, Idle0)),
	    T0 == T,
	    Generation0 == Generation
	->  Active = Active0,
	    Idle = Idle0
	;   findall(Person-Activity, person_activity(T, Person, Activity), Pairs),
	    split_activities(Pairs, Active, false, Idle),
	    nb_setval(av_step_activities, activities(T, Generation, Active, Idle))
	).

%! split_activities(+Pairs, -Active, +Idle0, -Idle) is det.
split_activities([], [], Idle, Idle).
split_activities([Person-Activity|Pairs], Active, Idle0, Idle) :-
	(   Activity > 0
	->  Active = [Person-Activity|Active1],
	    Idle1 = Idle0
	;   Active = Active1,
	    Idle1 = true
	),
	split_activities(Pairs, Active1, Idle1, Idle).

%! activity_in_camera(+T, +Person, +Camera, +Activity, -Product) is semidet.
activity_in_camera(T, Person, Camera, Activity, Product) :-
	(   Activity > 0
	->  once(person_visible(T, Person, Camera, Visibility)),
	    Product is Activity * Visibility
	;   Product = 0
	).

%! mean_activity(+T, -Mean) is det.
mean_activity(T, Mean) :-
	aggregate_all(sum(Activity), person_activity(T, _, Activity), Sum),
	per_person(Sum, Mean).

%! per_person(+Sum, -Share) is det.
%
%  A sum shared out among the persons of the meeting. Without persons
%  (realtime mode lists none, and a meeting may have nobody in it) there is
%  no activity: the share is 0.
per_person(Sum, Share) :-
	person_count(Count),
	(   Count > 0
	->  Share is Sum / Count
	;   Share = 0
	).

%! summarization_threshold(+Key, +Configured, -Threshold) is det.
%
%  The evaluation predicates try other thresholds through temp_configuration/2.
summarization_threshold(Key, Configured, Threshold) :-
	(   temp_configuration(Key, Temporary)
	->  Threshold = Temporary
	;   Threshold = Configured
	).

%! shown_before(+T, +Camera) is semidet.
shown_before(T, Camera) :-
	output(Time, Camera, _),
	Time < T,
	!.

%! slide_exchange(?Time, +Camera) is nondet.
slide_exchange(Time, Camera) :-
	parent_camera(Camera, Parent),
	slide(Time, Parent).

%! mult_camera_rule(?Rule, +T, +Camera, -Value) is nondet.
mult_camera_rule(c_anti_quick, T, Camera, Value) :-
	rule_configuration(c_anti_quick, Min, Max),
	last_output_optimized(T, Current, Duration),
	Camera \== Current,
	(   Duration < Min
	->  Value = 0
	;   camera_exp_base(Base),
	    Value is 1 - (cos((1 - exp(-Base * (Duration - Min) / (Max - Min))) * pi) + 1) / 2
	).
mult_camera_rule(c_anti_lazy, T, Camera, Value) :-
	last_output_optimized(T, Current, Duration),
	Camera == Current,
	anti_lazy(Duration, Value).
mult_camera_rule(c_virtual_supress_first, _, Camera, 0) :-
	rule_configuration(c_virtual_supress_first),
	  % Only the first step has no output: the parent is looked up then.
	\+ output(_, _, _),
	parent_camera(Camera, _).
mult_camera_rule(c_virtual_parent_anti_lazy, T, Camera, Value) :-
	rule_configuration(c_virtual_parent_anti_lazy),
	last_output_optimized(T, Current, Duration),
	parent_camera(Current, Parent),
	Parent == Camera,
	anti_lazy(Duration, Value).
mult_camera_rule(c_virtual_supress_same_parent, T, Camera, 0) :-
	rule_configuration(c_virtual_supress_same_parent),
	parent_camera(Camera, Parent),
	last_output_optimized(T, Current, _),
	Camera \== Current,
	parent_camera(Current, CurrentParent),
	CurrentParent == Parent.
mult_camera_rule(c_virtual_supress_other_parent, T, Camera, 0) :-
	rule_configuration(c_virtual_supress_other_parent),
	parent_camera(Camera, Parent),
	last_output_optimized(T, Current, _),
	Parent \== Current,
	Camera \== Current,
	(   previous_output_optimized(T, Current, Previous)
	->  Previous \== Camera
	;   true
	).
mult_camera_rule(c_virtual_supress_parent, _, Camera, 0) :-
	rule_configuration(c_virtual_supress_parent, Parent),
	is_virtual_camera(Camera, Parent).
mult_camera_rule(c_intro_virtual_supress, _, Camera, 0) :-
	rule_configuration(c_intro_virtual_supress),
	model_state(intro),
	parent_camera(Camera, _).
mult_camera_rule(c_finish_virtual_supress, _, Camera, 0) :-
	rule_configuration(c_finish_virtual_supress),
	model_state(finish),
	parent_camera(Camera, _).
mult_camera_rule(c_intro_physical, T, Camera, 0) :-
	rule_configuration(c_intro_physical),
	model_state(intro),
	\+ is_empty_camera(Camera),
	shown_before(T, Camera).
mult_camera_rule(c_summarization_supress, _, -1, 0) :-
	rule_configuration(c_summarization_supress),
	\+ output(_, _, _).

%! anti_lazy(+Duration, -Value) is semidet.
%
%  Staying on the camera is free for Min ms, then fades towards the floor.
anti_lazy(Duration, Value) :-
	rule_configuration(c_anti_lazy, Min, Max),
	(   Duration < Min
	->  Value = 1
	;   camera_exp_base(Base),
	    Value is max(1 - (cos(exp(-Base * (Duration - Min) / (Max - Min)) * pi) + 1) / 2, 0.00001)
	).

%! find_max_cameras(+Evaluations, -Maxima) is det.
find_max_cameras([], []).
find_max_cameras([(Camera, Score)|Evaluations], Maxima) :-
	find_max_cameras(Evaluations, Kept),
	(   Kept = [(_, Best)|_]
	->  (   Score > Best
	    ->  Maxima = [(Camera, Score)]
	    ;   Score < Best
	    ->  Maxima = Kept
	    ;   append(Kept, [(Camera, Score)], Maxima)
	    )
	;   Maxima = [(Camera, Score)]
	).

%! find_best_camera(+T, -Camera, -Evaluations) is semidet.
find_best_camera(T, Camera, Evaluations) :-
	evaluate_cameras(T, Evaluations),
	find_max_cameras(Evaluations, Maxima),
	choose_camera(T, Maxima, Camera).

%! find_best_camera(+T, -Camera) is semidet.
find_best_camera(T, Camera) :-
	find_best_camera(T, Camera, _).

%! choose_camera(+T, +Maxima, -Camera) is semidet.
%
%  Among equal maxima the camera on air stays; otherwise a random one.
choose_camera(_, [(Camera, _)], Camera) :-
	!.
choose_camera(T, Maxima, Camera) :-
	Maxima = [_, _|_],
	(   last_output_optimized(T, Current),
	    memberchk((Current, _), Maxima)
	->  Camera = Current
	;   length(Maxima, Count),
	    Position is random(Count),
	    nth0(Position, Maxima, (Camera, _))
	).

%! insert_output(+T, +Camera, +Evaluations, -Parameters) is semidet.
insert_output(T, Camera, Evaluations, Parameters) :-
	findall(Rule, output_rule_order(Rule), Rules),
	evaluate_output_step(T, Camera, [], Parameters, Rules, Evaluations),
	(   last_output_parameters(T, LastCamera, LastParameters)
	->  true
	;   LastCamera = [],
	    LastParameters = []
	),
	(   Camera \== LastCamera
	->  true
	;   Parameters \== LastParameters
	),
	asserta(output(T, Camera, Parameters)),
	export(output, T, Parameters),
	flush_output.
