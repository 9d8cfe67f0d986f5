% The head and hand moves of the persons and the numbers made of them over
% the grid: the moves themselves, their windows, and the prefix sums and memo
% caches that keep a window's sum or mean cheap at every grid point. Joined
% right after persons.pl, whose rules read them.

% The moves: the mean distance a person's head or hands moved since the
% previous grid point, per camera, and the windows of them.

%! generate_all_moves(+Kind, +Time, +Step) is det.
%
%  Asserts the moves of Kind (head_move or hand_move) at Time: one
%  Kind(Time, Camera, Person, Distance) per camera and person whose
%  objects are seen both at Time and at Time - Step.
generate_all_moves(Kind, Time, Step) :-
	Previous is Time - Step,
	findall(Camera-Person-Distance,
		(   observed_centre(Kind, Time, Camera, Object, Person, X1, Y1),
		    once(observed_centre(Kind, Previous, Camera, Object, Person, X0, Y0)),
		    Distance is sqrt((X0 - X1) * (X0 - X1) + (Y0 - Y1) * (Y0 - Y1))
		),
		Distances),
	assert_mean_moves(Distances, Time, Kind).

%! observed_centre(+Kind, ?Time, ?Camera, ?Object, ?Person, -X, -Y) is nondet.
%
%  The centre of an observed head or hand; the kind of move (the name of
%  its facts, as in window_values/7) picks the clause without leaving a
%  choice point.
observed_centre(head_move, Time, Camera, Object, Person, X, Y) :-
	head(Time, Camera, Object, X, Y, _, _, _, _, Person).
observed_centre(hand_move, Time, Camera, Object, Person, X, Y) :-
	hand(Time, Camera, Object, X, Y, _, _, _, _, Person).

%! assert_mean_moves(+Distances, +Time, +Kind) is det.
%
%  One fact per camera and person: the mean distance over its objects.
assert_mean_moves([], _, _) :-
	!.
assert_mean_moves(Distances, Time, Kind) :-
	findall(Camera-Person, member(Camera-Person-_, Distances), Keys0),
	sort(Keys0, Keys),
	forall(member(Camera-Person, Keys),
	       (   findall(D, member(Camera-Person-D, Distances), Ds),
		   sum_list(Ds, Sum),
		   length(Ds, Count),
		   Mean is Sum / Count,
		   Fact =.. [Kind, Time, Camera, Person, Mean],
		   assertz(Fact)
	       )).

%! head_moves(+Time, +Direction, +Window, +Camera, +Person, -Moves) is det.
%
%  Windows: from Time, in steps of Direction (negative goes back), while
%  the remaining Window is positive; each time gives its first fact.
head_moves(Time, Direction, Window, Camera, Person, Moves) :-
	window_values(head_move, Time, Direction, Window, Camera, Person, Moves).

%! hand_moves(+Time, +Direction, +Window, +Camera, +Person, -Moves) is det.
hand_moves(Time, Direction, Window, Camera, Person, Moves) :-
	window_values(hand_move, Time, Direction, Window, Camera, Person, Moves).

%! head_positions(+Time, +Direction, +Window, +Camera, +Person, -Positions) is det.
head_positions(Time, Direction, Window, Camera, Person, Positions) :-
	window_values(head_position, Time, Direction, Window, Camera, Person, Positions).

%! window_values(+Kind, +Time, +Direction, +Window, +Camera, +Person, -Values) is det.
%
%  A zero Direction would never use up the window.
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

%! window_value(+Kind, +Time, +Camera, +Person, -Value) is semidet.
window_value(head_move, Time, Camera, Person, Distance) :-
	head_move(Time, Camera, Person, Distance),
	!.
window_value(hand_move, Time, Camera, Person, Distance) :-
	hand_move(Time, Camera, Person, Distance),
	!.
window_value(head_position, Time, Camera, Person, (X, Y)) :-
	head(Time, Camera, _, X, Y, _, _, _, _, Person),
	!.

% Sums of the moves over a window for every camera and person at once,
% kept for the latest time (av_window_sums).

%! window_move_sums(+Kind, +Time, +Direction, +Window, -Sums) is det.
%
%  Every person's activity at a step reads the same windows: the sums of
%  the latest time are kept while the moves stay as they are.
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

%! camera_window_sums(+Kind, +Time, +Direction, +Window, +Sums0, -Sums) is det.
%
%  (Camera-Person)-Sum for every camera and person with moves in the
%  window; at each time only the first move of a camera and person counts.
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

%! add_first_values(+Found, :Add, +Point0, +Seen0, +Sums0, -Sums) is det.
%
%  Only the first value of a key at one point counts (the first move of a
%  camera and person, the first head of a camera); Found is Point-(Key-Value)
%  in point order, Seen the keys already counted at the current point, and
%  Add(Sums0, Key, Value, Sums) adds one value.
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

%! add_camera_sum(+Sums0, +Key, +Distance, -Sums) is det.
add_camera_sum([], Key, Distance, [Key-Sum]) :-
	Sum is 0 + Distance.
add_camera_sum([Key0-Sum0|Sums0], Key, Distance, Sums) :-
	(   Key0 == Key
	->  Sum is Sum0 + Distance,
	    Sums = [Key-Sum|Sums0]
	;   Sums = [Key0-Sum0|Sums1],
	    add_camera_sum(Sums0, Key, Distance, Sums1)
	).

%! camera_sum(+Sums, +Key, -Sum) is det.
camera_sum(Sums, Key, Sum) :-
	(   memberchk(Key-Found, Sums)
	->  Sum = Found
	;   Sum = 0
	).

% The sum of one camera's and person's moves over a window, and the prefix
% sums of a pass over the grid that make it a subtraction (av_move_sums).

%! past_moves(+Moves, +Time, +Window, +Camera, +Person, -Sum) is det.
past_moves(Moves, Time, Window, Camera, Person, Sum) :-
	once(step(Step)),
	Back is -Step,
	window_sum(Moves, Time, Back, Window, Camera, Person, Sum).

%! future_moves(+Moves, +Time, +Window, +Camera, +Person, -Sum) is det.
future_moves(Moves, Time, Window, Camera, Person, Sum) :-
	once(step(Step)),
	window_sum(Moves, Time, Step, Window, Camera, Person, Sum).

%! window_sum(+Moves, +Time, +Direction, +Window, +Camera, +Person, -Sum) is det.
%
%  The sum of a window of moves: from the prefix sums while a pass over
%  the grid has them (with_move_sums/1), else by walking the window.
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

%! move_kind(?Moves, ?Kind) is nondet.
move_kind(head_moves, head_move).
move_kind(hand_moves, hand_move).

%! prefix_window_sum(+Prefix, +Begin, +Step, +Count, +Time, +Direction, +Window, -Sum) is det.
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

%! pass_window_sum(+Prefix, +Begin, +Step, +Count, +Moves, +Time, +Direction, +Window, +Camera, +Person, -Sum) is det.
pass_window_sum(Prefix, Begin, Step, Count, Moves, Time, Direction, Window,
		Camera, Person, Sum) :-
	(   integer(Window)
	->  prefix_window_sum(Prefix, Begin, Step, Count, Time, Direction, Window, Sum)
	;   window_sum(Moves, Time, Direction, Window, Camera, Person, Sum)
	).

%! moving_cameras(+Cameras, +Moves, +Person, -Moving, -Still) is det.
%
%  While a pass has the prefix sums of the moves, the cameras on which the
%  person has no moves of the kind at all sum 0 in every window: their
%  value is found once for all of them.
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

%! with_move_sums(:Goal) is nondet.
%
%  Runs Goal, a pass over the grid that changes no moves, with the moves
%  of every camera and person turned into prefix sums over the grid:
%  argument I + 1 of a sum term holds the sum of the moves at grid points
%  0 to I - 1 (one move per grid point, the first fact of its time).
%  Moves off the grid leave their camera and person to the window walk.
%  The pass also tries only the person rules that are configured, and
%  reads the speaking spans as they stand at its start.
with_move_sums(Goal) :-
	move_sums_budget(Budget),
	with_move_sums(Budget, Goal).

%! with_move_sums(+Budget, :Goal) is nondet.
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
			   reset_caches(pass)).

%! build_move_sums(+Budget) is det.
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

%! move_sums_budget(-Budget) is det.
%
%  How many prefix sums (one per grid point, camera and person) the pass
%  keeps on the engine's stacks at most; the moves of the cameras and
%  persons past it are walked as outside the pass.
move_sums_budget(4000000).

%! move_groups(+Kind, -Groups) is det.
%
%  The moves of Kind as (Camera-Person)-[Time-Distance, ...] in time order.
move_groups(Kind, Groups) :-
	Move =.. [Kind, Time, Camera, Person, Distance],
	findall((Camera-Person-Time)-Distance, Move, Moves),
	    % keysort is stable: the moves of one time stay in fact order.
	keysort(Moves, Sorted),
	findall((C-P)-(T-D), member((C-P-T)-D, Sorted), ByCameraPerson),
	group_pairs_by_key(ByCameraPerson, Groups).

%! move_sum_tables(+KindGroups, +Begin, +Step, +Count, +Budget, -Pairs) is det.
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

%! grid_moves(+Moves, +Begin, +Step, +Count, +Previous, -Indexed) is semidet.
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

%! prefix_sums(+Moves, +Index, +Count, +Sum, -Sums) is det.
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

% The means of a person's head centres over a window: walked, or from the
% prefix sums of the heads built at the end of init (av_head_prefix).

%! person_head_means(+Time, +Person, +Past, +Future, -Means) is det.
%
%  Parent-(MeanX, MeanY) for every camera that sees the person's head in
%  the windows: the positions of head_positions/6 forwards, then
%  backwards, summed in that order.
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

%! head_position_sums(+Time, +Direction, +Window, +Person, +Sums0, -Sums) is det.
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

%! build_head_prefix is det.
%
%  The heads as prefix sums over the grid, per person and camera, so that
%  the means of a window take a few subtractions instead of a walk. Built
%  at the end of init in the modes that make every head there; a person
%  has sums only when all their heads lie on the grid with whole-number
%  centres (integer sums are exact, so the means are the walk's). The sums
%  hold while the heads stay as they were at the build, or lose only the
%  times below Floor (the garbage collector's limit): av_head_prefix_valid
%  is valid(Generation, Floor) then, none otherwise.
build_head_prefix :-
	reset_caches(head_prefix),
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

%! head_generation(-Generation) is det.
head_generation(Generation) :-
	(   predicate_property(head(_, _, _, _, _, _, _, _, _, _),
			       last_modified_generation(Found))
	->  Generation = Found
	;   Generation = none
	).

%! head_prefix_budget(-Budget) is det.
%
%  How many prefix sums (three per grid point, camera and person) the
%  table keeps at most; the persons past it are walked.
head_prefix_budget(3000000).

%! person_head_prefixes(+Groups, +Begin, +Step, +Count, +Budget, -Pairs) is det.
%
%  Person-Cameras, Cameras a list of Camera-sums(X, Y, Count) with the
%  prefix sums as terms, or Person-walk for a person left to the walk.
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

%! grid_head_indices(+Heads, +Begin, +Step, +Count, -Indexed) is semidet.
%
%  (Camera-Index)-(X, Y) for every head, in fact order; fails at a head
%  off the grid, outside it or with a centre that is no integer.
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

%! head_prefix_sums(+Points, +Index, +Count, +SX, +SY, +SC, -XL, -YL, -CL) is det.
%
%  Element I + 1 holds the sums of the heads at grid points 0 to I - 1.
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

%! prefix_head_means(+Time, +Person, +Past, +Future, +Generation, -Means) is semidet.
%
%  The means of person_head_means/5 from the prefix sums, when they hold
%  for the windows at Time; fails where the walk must decide.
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

%! range_sum(+Prefix, +First, +Last, -Sum) is det.
range_sum(Prefix, First, Last, Sum) :-
	(   First > Last
	->  Sum = 0
	;   From is First + 1,
	    Through is Last + 2,
	    arg(From, Prefix, Before),
	    arg(Through, Prefix, Upto),
	    Sum is Upto - Before
	).

%! head_prefix_collected(+Before, +Limit) is det.
%
%  Called by the garbage collector around its retracts of the heads below
%  Limit: sums that held before it still hold above Limit.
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
