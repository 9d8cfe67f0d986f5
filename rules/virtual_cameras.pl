%! virtual_camera_number(+Parent, +VirtualId, -Camera) is det.
virtual_camera_number(Parent, VirtualId, Camera) :-
	Camera is Parent * 10000 + VirtualId.

%! moving_virtual_camera_id(+Person, -VirtualId) is semidet.
%
%  Persons are single characters; a to f give 200 to 205. Other names have
%  no moving camera.
moving_virtual_camera_id(Person, VirtualId) :-
	atom(Person),
	atom_length(Person, 1),
	char_type(Person, xdigit(Weight)),
	VirtualId is 200 + Weight - 10,
	is_moving_virtual_camera_id(VirtualId).

%! is_moving_virtual_camera_id(+VirtualId) is semidet.
is_moving_virtual_camera_id(VirtualId) :-
	VirtualId >= 200,
	VirtualId =< 299.

%! silverscreen_virtual_camera_id(+Index, -VirtualId) is det.
silverscreen_virtual_camera_id(Index, VirtualId) :-
	VirtualId is 400 + Index.

%! is_silverscreen_virtual_camera_id(+VirtualId) is semidet.
is_silverscreen_virtual_camera_id(VirtualId) :-
	VirtualId >= 400,
	VirtualId =< 499.

%! is_silverscreen_camera(+Camera) is semidet.
%
%  The kind of a view is its VirtualId, which is the number modulo 10000
%  unless the VirtualId is 10000 or more; so only a number that passes the
%  test modulo 10000 is looked up. A physical camera is no view; a number
%  that names no view (a camera given only by hand) is taken by its number.
is_silverscreen_camera(Camera) :-
	integer(Camera),
	Id is Camera mod 10000,
	is_silverscreen_virtual_camera_id(Id),
	\+ camera(Camera, _, _),
	(   camera_view(Camera, _, VirtualId)
	->  is_silverscreen_virtual_camera_id(VirtualId)
	;   true
	).

%! is_moving_virtual_camera(+Camera) is semidet.
is_moving_virtual_camera(Camera) :-
	(   integer(Camera)
	->  Id is Camera mod 10000,
	    is_moving_virtual_camera_id(Id),
	    camera_view(Camera, _, VirtualId),
	    !
	;   camera(Camera, _, _, _, _, Parent, VirtualId),
	    Parent \== Camera
	),
	is_moving_virtual_camera_id(VirtualId).

%! picture_camera(?Camera, -Width, -Height) is nondet.
%
%  A view is a rectangle of its parent's picture, given in fractions of the
%  picture's size: a source without a picture size (a Width or Height of 0,
%  which is what a source that gives none has) gets no views.
picture_camera(Camera, Width, Height) :-
	camera(Camera, Width, Height),
	Width > 0,
	Height > 0.

%! no_picture_camera(?Camera) is nondet.
no_picture_camera(Camera) :-
	camera(Camera, _, _),
	\+ picture_camera(Camera, _, _).

%! init_virtual_cameras is det.
init_virtual_cameras :-
	declare_empty(virtual_camera/5),
	declare_empty(virtual_camera_size/4),
	declare_empty(moving_virtual_camera/8),
	declare_empty(perspective_virtual_camera/10),
	declare_empty(head_full_positions_static/6),
	(   rule_configuration(s_fixed_virtual_cameras, _, _, _, _, _)
	->  write_begin('generating fixed virtual cameras'),
	    forall(( rule_configuration(s_fixed_virtual_cameras, Parent, VirtualId, Ratio, X, Y),
		     \+ no_picture_camera(Parent) ),
		   assertz(virtual_camera(Parent, VirtualId, Ratio, X, Y))),
	    write_done
	;   true
	),
	(   test_mode([offline, half_realtime]),
	    moving_virtual_cameras_configuration(_)
	->  generate_head_full_positions_static,
	    generate_moving_virtual_cameras
	;   true
	),
	(   test_mode([offline, half_realtime]),
	    rule_configuration(s_silverscreen_virtual_cameras, _)
	->  write_begin('generating silverscreen virtual cameras'),
	    init_silverscreen_virtual_cameras(_),
	    write_done
	;   true
	),
	set_virtual_camera_time(0).

%! moving_virtual_cameras_configuration(-Configuration) is semidet.
moving_virtual_cameras_configuration(moving(Ratio, Shift, SizeX, SizeY, Past, Future, Lag, Threshold, Weight)) :-
	rule_configuration(s_moving_virtual_cameras, Ratio, _, Shift, SizeX, SizeY, Past, Future, Lag, Threshold, Weight),
	!.

%! head_full_positions(+T, +Direction, +Window, +Camera, +Person, -Positions) is det.
%
%  Full head positions in a window: at T, T + Direction * step, ... while
%  the rest of the window is above 0; the first head of the camera and
%  person at each time contributes
%  (CenterX, CenterY, MinX, MinY, MaxX, MaxY).
head_full_positions(T, Direction, Window, Camera, Person, Positions) :-
	step(Step),
	Delta is Direction * Step,
	head_full_positions_walk(T, Delta, Step, Window, Camera, Person, Positions).

head_full_positions_walk(T, Delta, Step, Window, Camera, Person, Positions) :-
	(   Window > 0
	->  Next is T + Delta,
	    Rest is Window - Step,
	    (   head(T, Camera, _, CenterX, CenterY, MinX, MinY, MaxX, MaxY, Person)
	    ->  Positions = [(CenterX, CenterY, MinX, MinY, MaxX, MaxY)|Positions1]
	    ;   Positions = Positions1
	    ),
	    head_full_positions_walk(Next, Delta, Step, Rest, Camera, Person, Positions1)
	;   Positions = []
	).

%! head_full_positions_mean(+Positions, -X, -Y) is semidet.
%
%  Mean of the centres' x and the boxes' tops.
head_full_positions_mean(Positions, X, Y) :-
	Positions \== [],
	head_full_positions_sums(Positions, 0, 0, 0, SumX, SumY, Count),
	X is SumX / Count,
	Y is SumY / Count.

head_full_positions_sums([], SumX, SumY, Count, SumX, SumY, Count).
head_full_positions_sums([(CenterX, _, _, MinY, _, _)|Positions], SumX0, SumY0, Count0, SumX, SumY, Count) :-
	SumX1 is SumX0 + CenterX,
	SumY1 is SumY0 + MinY,
	Count1 is Count0 + 1,
	head_full_positions_sums(Positions, SumX1, SumY1, Count1, SumX, SumY, Count).

%! generate_head_full_positions_static is det.
%
%  Precomputes the mean head position of every camera and person at every
%  grid point, forwards over the future and backwards over the past window
%  of the moving cameras. Running sums over the grid make the cost linear in
%  the length of the meeting instead of the window times the length.
generate_head_full_positions_static :-
	moving_virtual_cameras_configuration(moving(_, _, _, _, Past, Future, _, _, _)),
	write_begin('generating filtered head move'),
	retractall(head_full_positions_static(_, _, _, _, _, _)),
	begin(Begin),
	end(End),
	step(Step),
	(   setof(Camera-Person, head_camera_person(Camera, Person), Pairs)
	->  true
	;   Pairs = []
	),
	forall(member(Camera-Person, Pairs),
	       ( static_head_positions(Begin, End, Step, 1, Future, Camera, Person),
		 static_head_positions(Begin, End, Step, -1, Past, Camera, Person) )),
	write_done.

head_camera_person(Camera, Person) :-
	head(_, Camera, _, _, _, _, _, _, _, Person).

%! static_head_positions(+Begin, +End, +Step, +Direction, +Window, +Camera, +Person) is det.
static_head_positions(Begin, End, Step, Direction, Window, Camera, Person) :-
	(   Window > 0
	->  Points is (Window + Step - 1) // Step,
	    Count is (End - Begin) // Step + 1,
	    (   Direction > 0
	    ->  First = Begin,
		Last is Begin + (Count - 1 + Points - 1) * Step
	    ;   First is Begin - (Points - 1) * Step,
		Last is Begin + (Count - 1) * Step
	    ),
	    head_running_sums(First, Last, Step, Camera, Person, Sums),
	    Table =.. [sums|Sums],
	    forall(between(1, Count, I),
		   store_static_position(Table, I, Points, Direction, Begin, Step, Window, Camera, Person))
	;   true
	).

%! head_running_sums(+First, +Last, +Step, +Camera, +Person, -Sums) is det.
%
%  Sums is the list of running totals s(SumX, SumY, Count), the first one
%  zero, one more for every grid point from First to Last.
head_running_sums(First, Last, Step, Camera, Person, [s(0, 0, 0)|Sums]) :-
	head_running_sums(First, Last, Step, Camera, Person, 0, 0, 0, Sums).

head_running_sums(T, Last, Step, Camera, Person, SumX0, SumY0, Count0, Sums) :-
	(   T =< Last
	->  (   head(T, Camera, _, CenterX, _, _, MinY, _, _, Person)
	    ->  SumX is SumX0 + CenterX,
		SumY is SumY0 + MinY,
		Count is Count0 + 1
	    ;   SumX = SumX0,
		SumY = SumY0,
		Count = Count0
	    ),
	    Sums = [s(SumX, SumY, Count)|Sums1],
	    Next is T + Step,
	    head_running_sums(Next, Last, Step, Camera, Person, SumX, SumY, Count, Sums1)
	;   Sums = []
	).

  % Grid point I (1-based) of the meeting; its window covers the entries I
  % to I + Points - 1 of the table in both directions, because the backward
  % table starts Points - 1 grid points before the meeting.
store_static_position(Table, I, Points, Direction, Begin, Step, Window, Camera, Person) :-
	To is I + Points,
	arg(I, Table, s(X0, Y0, C0)),
	arg(To, Table, s(X1, Y1, C1)),
	Count is C1 - C0,
	(   Count > 0
	->  T is Begin + (I - 1) * Step,
	    X is (X1 - X0) / Count,
	    Y is (Y1 - Y0) / Count,
	    assertz(head_full_positions_static(T, Direction, Window, Camera, Person, (X, Y)))
	;   true
	).

%! moving_head_position(+T, +Past, +Future, +Camera, +Person, -X, -Y) is semidet.
%
%  The head position of a person on a camera at T: averaged live in realtime
%  mode, else from the precomputed positions.
moving_head_position(T, Past, Future, Camera, Person, X, Y) :-
	(   test_mode([realtime])
	->  head_full_positions(T, 1, Future, Camera, Person, Forwards),
	    head_full_positions(T, -1, Past, Camera, Person, Backwards),
	    append(Forwards, Backwards, Positions),
	    head_full_positions_mean(Positions, X, Y)
	;   static_position_sums(T, Camera, Person, 0, 0, 0, SumX, SumY, Count),
	    Count > 0,
	    X is SumX / Count,
	    Y is SumY / Count
	).

  % At most one precomputed position per direction.
static_position_sums(T, Camera, Person, SumX0, SumY0, Count0, SumX, SumY, Count) :-
	(   head_full_positions_static(T, 1, _, Camera, Person, (X1, Y1))
	->  SumX1 is SumX0 + X1,
	    SumY1 is SumY0 + Y1,
	    Count1 is Count0 + 1
	;   SumX1 = SumX0,
	    SumY1 = SumY0,
	    Count1 = Count0
	),
	(   head_full_positions_static(T, -1, _, Camera, Person, (X2, Y2))
	->  SumX is SumX1 + X2,
	    SumY is SumY1 + Y2,
	    Count is Count1 + 1
	;   SumX = SumX1,
	    SumY = SumY1,
	    Count = Count1
	).

%! generate_moving_virtual_cameras is det.
%
%  Each camera and person is walked over the grid on its own, carrying
%  where its view stands, which is what the per-step computation finds by
%  looking the newest fact up.
generate_moving_virtual_cameras :-
	write_begin('generating moving virtual cameras'),
	retractall(moving_virtual_camera(_, _, _, _, _, _, _, _)),
	(   moving_virtual_cameras_configuration(Configuration)
	->  begin(Begin),
	    end(End),
	    step(Step),
	    (   setof(Person-Parent,
		      T^D^W^P^head_full_positions_static(T, D, W, Parent, Person, P),
		      Pairs)
	    ->  true
	    ;   Pairs = []
	    ),
	    forall(( member(Person-Parent, Pairs),
		     person(Person),
		     moving_virtual_camera_id(Person, VirtualId),
		     picture_camera(Parent, Width, Height) ),
		   moving_camera_walk(Begin, End, Step, Configuration, Person, VirtualId,
				      Parent, Width, Height, none))
	;   true
	),
	write_done.

moving_camera_walk(T, End, Step, Configuration, Person, VirtualId, Parent, Width, Height, Last) :-
	(   T =< End
	->  (   moving_camera_step(T, Step, Configuration, Person, Parent, 0, 0, Width, Height, Last, New)
	    ->  New = at(Ratio, CenterX, CenterY),
		Configuration = moving(_, _, SizeX, SizeY, _, _, _, _, _),
		asserta(moving_virtual_camera(T, Parent, VirtualId, Ratio, CenterX, CenterY, SizeX, SizeY)),
		Next = New
	    ;   Next = Last
	    ),
	    T1 is T + Step,
	    moving_camera_walk(T1, End, Step, Configuration, Person, VirtualId, Parent, Width, Height, Next)
	;   true
	).

%! init_moving_virtual_cameras(+T) is det.
init_moving_virtual_cameras(T) :-
	(   moving_virtual_cameras_configuration(Configuration)
	->  step(Step),
	    moving_candidates(T, Candidates),
	    forall(( member(Person-Parent, Candidates),
		     moving_virtual_camera_id(Person, VirtualId),
		     picture_camera(Parent, Width, Height) ),
		   ignore(move_virtual_camera(T, Step, Configuration, Person, VirtualId, Parent, 0, 0, Width, Height)))
	;   true
	).

%! moving_candidates(+T, -Candidates) is det.
%
%  The persons and cameras that may have a head position at T: all of them
%  in realtime mode, else those with a precomputed position at T (no other
%  pair can move), which spares the lookups of everyone else.
moving_candidates(T, Candidates) :-
	(   test_mode([realtime])
	->  findall(Person-Parent, ( person(Person), camera(Parent, _, _) ), Candidates)
	;   findall(Person-Parent,
		    ( head_full_positions_static(T, _, _, Parent, Person, _), person(Person) ),
		    Found),
	    sort(Found, Candidates)
	).

%! move_virtual_camera(+T, +Step, +Configuration, +Person, +VirtualId, +Parent, +X0, +Y0, +Width, +Height) is semidet.
move_virtual_camera(T, Step, Configuration, Person, VirtualId, Parent, X0, Y0, Width, Height) :-
	(   last_moving_virtual_camera(T, Parent, VirtualId, Ratio0, CenterX0, CenterY0, _, _)
	->  Last = at(Ratio0, CenterX0, CenterY0)
	;   Last = none
	),
	moving_camera_step(T, Step, Configuration, Person, Parent, X0, Y0, Width, Height, Last,
			   at(Ratio, CenterX, CenterY)),
	Configuration = moving(_, _, SizeX, SizeY, _, _, _, _, _),
	retractall(moving_virtual_camera(T, Parent, VirtualId, _, _, _, _, _)),
	asserta(moving_virtual_camera(T, Parent, VirtualId, Ratio, CenterX, CenterY, SizeX, SizeY)).

%! moving_camera_step(+T, +Step, +Configuration, +Person, +Parent, +X0, +Y0, +Width, +Height, +Last, -At) is semidet.
%
%  Where the view of Person on Parent goes at T, given where it stands
%  (Last: none, or at(Ratio, CenterX, CenterY)); fails when it does not move.
moving_camera_step(T, Step, moving(Ratio, Shift, _, _, Past, Future, Lag, Threshold, Weight),
		   Person, Parent, X0, Y0, Width, Height, Last, at(Ratio, CenterX, CenterY)) :-
	moving_head_position(T, Past, Future, Parent, Person, X, Y),
	HalfWidth is Width / Ratio / 2,
	HalfHeight is Height / Ratio / 2,
	ShiftY is HalfHeight * Shift,
	(   Last = at(Ratio0, CenterX0, CenterY0)
	->  grid_ahead(T, Step, Lag, Ahead),
	    moving_head_position(Ahead, Past, Future, Parent, Person, XAhead, YAhead),
	    X1 is CenterX0 + (XAhead - CenterX0) / (Lag / Step),
	    Y1 is (CenterY0 - ShiftY) + (YAhead - (CenterY0 - ShiftY)) / (Lag / Step),
	    (Weight * (XAhead - X) / Width) ** 2 + ((YAhead - Y) / Height) ** 2
		> (sqrt(Weight ** 2 + 1) * Threshold * Lag) ** 2,
	    moving_camera_centre(X0, Y0, Width, Height, HalfWidth, HalfHeight, X1, Y1 + ShiftY, CenterX, CenterY),
	    \+ ( CenterX =:= CenterX0, CenterY =:= CenterY0, Ratio =:= Ratio0 )
	;   moving_camera_centre(X0, Y0, Width, Height, HalfWidth, HalfHeight, X, Y + ShiftY, CenterX, CenterY)
	).

%! grid_ahead(+T, +Step, +Lag, -Ahead) is det.
%
%  Where the view looks ahead to: the grid point nearest T + Lag, since head
%  positions exist only on the grid. T + Lag itself when Lag is whole steps;
%  otherwise (1000 ms at the 33 ms step of a 30000/1001 fps source) T + Lag
%  would never hold a position and the view would never move.
grid_ahead(T, Step, Lag, Ahead) :-
	Ahead is T + round(Lag / Step) * Step.

  % The view stays inside the picture.
moving_camera_centre(X0, Y0, Width, Height, HalfWidth, HalfHeight, X, Y, CenterX, CenterY) :-
	CenterX is round(min(max(X0 + HalfWidth, X), X0 + Width - HalfWidth)),
	CenterY is round(min(max(Y0 + HalfHeight, Y), Y0 + Height - HalfHeight)).

%! last_moving_virtual_camera(+T, +Parent, +VirtualId, -Ratio, -CenterX, -CenterY, -SizeX, -SizeY) is semidet.
last_moving_virtual_camera(T, Parent, VirtualId, Ratio, CenterX, CenterY, SizeX, SizeY) :-
	(   moving_virtual_camera(T, Parent, VirtualId, Ratio0, CenterX0, CenterY0, SizeX0, SizeY0)
	->  true
	;   moving_virtual_camera(Time, Parent, VirtualId, Ratio0, CenterX0, CenterY0, SizeX0, SizeY0),
	    Time =< T
	->  true
	),
	Ratio = Ratio0,
	CenterX = CenterX0,
	CenterY = CenterY0,
	SizeX = SizeX0,
	SizeY = SizeY0.

%! set_virtual_camera_time(+T) is det.
set_virtual_camera_time(T) :-
	(   begin(T)
	->  forall(( virtual_camera(Parent, VirtualId, _, _, _),
		     is_moving_virtual_camera_id(VirtualId) ),
		   ( retractall(virtual_camera(Parent, VirtualId, _, _, _)),
		     retractall(virtual_camera_size(Parent, VirtualId, _, _)) ))
	;   true
	),
	  % Most views stand still at most grid points: without a position at T
	  % there is nothing to replace.
	(   current_predicate(moving_virtual_camera/8),
	    \+ moving_virtual_camera(T, _, _, _, _, _, _, _)
	->  true
	;   replace_moving_views(T)
	).

%! replace_moving_views(+T) is det.
%
%  The views are replaced camera by camera, person by person: their order
%  is the order of the camera universe.
replace_moving_views(T) :-
	findall(VirtualId, ( person(Person), moving_virtual_camera_id(Person, VirtualId) ), VirtualIds),
	forall(( camera(Parent, _, _),
		 member(VirtualId, VirtualIds),
		 moving_virtual_camera(T, Parent, VirtualId, Ratio, CenterX, CenterY, SizeX, SizeY) ),
	       ( retractall(virtual_camera(Parent, VirtualId, _, _, _)),
		 assertz(virtual_camera(Parent, VirtualId, Ratio, CenterX, CenterY)),
		 retractall(virtual_camera_size(Parent, VirtualId, _, _)),
		 assertz(virtual_camera_size(Parent, VirtualId, SizeX, SizeY)) )).

%! init_silverscreen_virtual_cameras(?T) is det.
%
%  The last observation of a camera's screen in fact order wins.
init_silverscreen_virtual_cameras(_) :-
	(   rule_configuration(s_silverscreen_virtual_cameras, AspectRatio)
	->  silverscreen_virtual_camera_id(0, VirtualId),
	    forall(( silverscreen(_, Parent, X1, Y1, X2, Y2, X3, Y3, X4, Y4),
		     \+ no_picture_camera(Parent) ),
		   ( virtual_camera_number(Parent, VirtualId, Camera),
		     retractall(virtual_camera(Parent, VirtualId, _, _, _)),
		     assertz(virtual_camera(Parent, VirtualId, 1, 0, 0)),
		     retractall(perspective_virtual_camera(Camera, _, _, _, _, _, _, _, _, _)),
		     assertz(perspective_virtual_camera(Camera, X1, Y1, X2, Y2, X3, Y3, X4, Y4, AspectRatio)) ))
	;   true
	).
