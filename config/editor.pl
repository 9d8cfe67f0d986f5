% The editor: the rules a human editor follows when cutting a meeting, for
% the built-in rule base. config/tuned.pl consults this file; its tuning
% values are the e_ keys there.
%
% Offline (a recording: who speaks when is known for the whole meeting) the
% editor plans the cut once, at the first step, from the speaking facts
% (config/editor_plan.pl): of all the cuts that keep its limits (the
% shortest shot, the pace of cuts, no close view of somebody silent in a
% silence) the one that shows the most of who speaks, in their own close
% view where it can, the overview in silences and the screen around slide
% changes, every person who speaks a good share of the meeting seen in
% balance. A close view held past the longest shot costs more than a
% cutaway, so a long turn is broken by one: the speaker in another framing
% (the camera of the speaker and a neighbour) or the listener who reacts.
% The plan is a list of shots; a camera rule of this file lets the planned
% view win at each step and holds every other camera back.
%
% half_realtime: the future is unknown, so no plan. The editor follows the
% speaker from what has been said up to now: the person who has been
% speaking for the onset time goes on air in their own close view, once the
% picture on air has stood for the hold time; a silence that lasts goes to
% the overview. Realtime runs drop the document's speech (the rule base's
% contract): there the editor follows only what a live source adds step by
% step, and without it the built-in scoring of tuned.pl directs alone.
%
% Views are the layout's: a person's own close view is a view whose
% fixed_visible/3 facts show that person and nobody else (the best one), the
% overview is the camera that shows the most persons.

:- multifile
	add_camera_rule/4, mult_camera_rule/4, custom_init/0.
:- dynamic
	add_camera_rule/4, mult_camera_rule/4, custom_init/0,
	editor_shot/3, editor_planned/0.
% layout_camera_span(Camera, First, End): the programme times (ms) that the
% recording of a camera covers, [First, End); written by the meeting builder
% into the layout fragment for cameras recorded to files. A camera without
% one covers the whole meeting.
:- multifile layout_camera_span/3.
:- dynamic layout_camera_span/3.

:- ensure_loaded(editor_plan).

% ---- Hooks into the rule base ----

% At init, after the import: the plan of a recording.
custom_init :-
	editor_init.

% The planned view (offline) or the followed speaker's view (the live
% modes) wins: every other camera is held back for the step.
add_camera_rule(e_edit_plan, T, Camera, 1) :-
	editor_wanted(T, Wanted),
	Camera == Wanted.
mult_camera_rule(e_edit_plan, T, Camera, 0) :-
	editor_wanted(T, Wanted),
	Camera \== Wanted.

% A view whose camera has no recording at T never goes on air by the
% scoring either (the plan already keeps to the recordings).
mult_camera_rule(e_recorded, T, Camera, 0) :-
	number(T),
	layout_camera_span(_, _, _),
	\+ editor_recorded(Camera, T, T).

%! editor_recorded(+Camera, +From, +To) is semidet.
%
%  The recording of the view's camera (its parent's, for a close view)
%  covers the programme from From to To: First =< From and To < End, or
%  To =< End where To > From (a stretch that ends where the recording
%  does). A camera without a span covers all.
editor_recorded(Camera, From, To) :-
	(   integer(Camera),
	    once(camera(Camera, _, _, _, _, Parent, _)),
	    layout_camera_span(Parent, First, End)
	->  First =< From,
	    (   To > From -> To =< End ; To < End )
	;   true
	).

%! editor_plans is semidet.
%
%  The editor has made a plan for this run: the hold rules of the
%  configuration (how long a shot lasts at least and at most) are then the
%  plan's, not the scoring's.
editor_plans :-
	editor_ensure_plan,
	editor_planned.

%! editor_follows is semidet.
%
%  The editor follows the speaker step by step in the live modes, from the
%  speaking facts there are up to the step: all of the document's in
%  half_realtime, those a live source adds step by step in realtime (which
%  drops the document's).
editor_follows :-
	rule_configuration(e_edit_plan),
	test_mode([half_realtime, realtime]),
	\+ test_mode([offline]),
	start_speaking(_, _),
	!.

%! editor_init is det.
%
%  Forgets the plan of an earlier run; the next step makes the new one.
editor_init :-
	(   rule_configuration(e_edit_plan)
	->  editor_check_settings
	;   true
	),
	retractall(editor_shot(_, _, _)),
	retractall(editor_planned),
	nb_setval(editor_cursor, none),
	nb_setval(editor_live, none),
	nb_setval(editor_state, pending).

%! editor_ensure_plan is det.
%
%  The plan is made once, at the first step, when init has made the
%  virtual cameras it may use: in a recording (offline) where somebody
%  speaks.
editor_ensure_plan :-
	(   nb_current(editor_state, pending)
	->  nb_setval(editor_state, done),
	    (   rule_configuration(e_edit_plan),
		test_mode([offline]),
		editor_plan(Shots),
		Shots \== []
	    ->  forall(member(shot(S, E, V), Shots), assertz(editor_shot(S, E, V))),
		assertz(editor_planned)
	    ;   true
	    )
	;   true
	).

%! editor_wanted(+T, -Camera) is semidet.
%
%  The view the editor wants on air at T. Looked up once per step: every
%  camera of the universe asks.
editor_wanted(T, Camera) :-
	number(T),
	editor_ensure_plan,
	(   editor_planned
	->  editor_planned_view(T, Camera)
	;   editor_follows
	->  editor_live_view(T, Camera)
	).

editor_planned_view(T, Camera) :-
	(   nb_current(editor_cursor, shot(S, E, V)),
	    S =< T,
	    T < E
	->  Camera = V
	;   editor_shot(S, E, V),
	    S =< T,
	    T < E
	->  nb_setval(editor_cursor, shot(S, E, V)),
	    Camera = V
	).

% ---- Settings ----

editor_setting(shot_min, V) :- editor_value(e_shots, 1, 1500, V).
editor_setting(shot_max, V) :- editor_value(e_shots, 2, 29000, V).
editor_setting(cutaway, V) :- editor_value(e_shots, 3, 3000, V).
editor_setting(silence_min, V) :- editor_value(e_silence, 1, 4500, V).
editor_setting(silence_delay, V) :- editor_value(e_silence, 2, 300, V).
editor_setting(silence_remark, V) :- editor_value(e_silence, 3, 1500, V).
editor_setting(slide_before, V) :- editor_value(e_slides, 1, 1000, V).
editor_setting(slide_after, V) :- editor_value(e_slides, 2, 5000, V).
editor_setting(cuts_per_minute, V) :- editor_value(e_pace, 1, 5.95, V).
editor_setting(quiet_weight, V) :- editor_value(e_pace, 2, 2, V).
editor_setting(plan_seen, V) :- editor_value(e_earn, 1, 1, V).
editor_setting(plan_close, V) :- editor_value(e_earn, 2, 1, V).
editor_setting(plan_wide_price, V) :- editor_value(e_earn, 3, 0.3, V).
editor_setting(plan_silence, V) :- editor_value(e_earn, 4, 1, V).
editor_setting(plan_screen, V) :- editor_value(e_earn, 5, 3, V).
editor_setting(plan_opening, V) :- editor_value(e_opening, 1, 3, V).
editor_setting(plan_together, V) :- editor_value(e_overlap, 1, 0.1, V).
editor_setting(plan_long_price, V) :- editor_value(e_prices, 1, 45000, V).
editor_setting(plan_silent_close, V) :- editor_value(e_prices, 2, 1.0e9, V).
editor_setting(plan_price_max, V) :- editor_value(e_prices, 3, 400000, V).
editor_setting(plan_grid, V) :- editor_value(e_prices, 4, 1000, V).
editor_setting(plan_price_min, V) :- editor_value(e_prices, 5, 3000, V).
editor_setting(long_low, V) :- editor_value(e_long, 1, 2, V).
editor_setting(long_high, V) :- editor_value(e_long, 2, 4, V).
editor_setting(long_step, V) :- editor_value(e_long, 3, 1.6, V).
editor_setting(long_least, V) :- editor_value(e_long, 4, 5000, V).
editor_setting(restart, V) :- editor_value(e_restart, 1, none, V).
editor_setting(balance_rounds, V) :- editor_value(e_balance, 1, 8, V).
editor_setting(balance_step, V) :- editor_value(e_balance, 2, 1.3, V).
editor_setting(balance_seen, V) :- editor_value(e_balance, 3, 92, V).
editor_setting(balance_close, V) :- editor_value(e_balance, 4, 78, V).
editor_setting(balance_share, V) :- editor_value(e_balance, 5, 0.05, V).
editor_setting(aim_seen, V) :- editor_value(e_aims, 1, 97.5, V).
editor_setting(aim_close, V) :- editor_value(e_aims, 2, 86, V).
editor_setting(aim_wide, V) :- editor_value(e_aims, 3, 9, V).
editor_setting(onset, V) :- editor_value(e_follow, 1, 700, V).
editor_setting(follow_silence, V) :- editor_value(e_follow, 2, 3000, V).
editor_setting(follow_hold, V) :- editor_value(e_follow, 3, 2000, V).

%! editor_check_settings is det.
%
%  Every value the configuration gives an e_ key is a number in its range
%  (the second run's least price may also be none). A value out of range
%  would make a plan that divides by zero, or a search for the price of a
%  cut that never ends (a pace below 0, a largest price of 0). Else a domain
%  error that names the key and the value's place, at init.
editor_check_settings :-
	forall(editor_range(Key, Position, Range),
	       (   editor_value(Key, Position, '$default', Value),
		   Value \== '$default',
		   \+ editor_in_range(Range, Value)
	       ->  editor_range_text(Range, Text),
		   format(atom(Expected), '~w value ~w: ~w', [Key, Position, Text]),
		   throw(error(domain_error(Expected, Value), _))
	       ;   true
	       )).

editor_in_range(number, V) :- number(V).
editor_in_range(at_least(L), V) :- number(V), V >= L.
editor_in_range(above(L), V) :- number(V), V > L.
editor_in_range(count, V) :- integer(V), V >= 0.
editor_in_range(price, V) :- ( V == none ; number(V), V >= 0 ).

editor_range_text(number, 'a number').
editor_range_text(at_least(L), T) :- format(atom(T), 'a number of ~w or more', [L]).
editor_range_text(above(L), T) :- format(atom(T), 'a number above ~w', [L]).
editor_range_text(count, 'a whole number of 0 or more').
editor_range_text(price, 'none or a number of 0 or more').

% editor_range(Key, Position, Range): what each value of the settings above
% may be.
editor_range(e_shots, 1, at_least(0)).
editor_range(e_shots, 2, above(0)).
editor_range(e_shots, 3, above(0)).
editor_range(e_silence, P, at_least(0)) :- between(1, 3, P).
editor_range(e_slides, P, at_least(0)) :- between(1, 2, P).
editor_range(e_pace, 1, at_least(0)).
editor_range(e_pace, 2, at_least(1)).
editor_range(e_earn, P, number) :- between(1, 5, P).
editor_range(e_opening, 1, number).
editor_range(e_overlap, 1, number).
editor_range(e_prices, 1, at_least(0)).
editor_range(e_prices, 2, at_least(0)).
editor_range(e_prices, 3, above(0)).
editor_range(e_prices, 4, above(0)).
editor_range(e_prices, 5, at_least(0)).
editor_range(e_long, 1, at_least(0)).
editor_range(e_long, 2, at_least(0)).
editor_range(e_long, 3, above(0)).
editor_range(e_long, 4, at_least(0)).
editor_range(e_restart, 1, price).
editor_range(e_balance, 1, count).
editor_range(e_balance, 2, above(0)).
editor_range(e_balance, P, number) :- between(3, 4, P).
editor_range(e_balance, 5, at_least(0)).
editor_range(e_aims, P, number) :- between(1, 3, P).
editor_range(e_follow, P, at_least(0)) :- between(1, 3, P).

%! editor_value(+Key, +Position, +Default, -Value) is det.
%
%  One value of a configuration fact rule_configuration(Key, V1, ...); the
%  default when the configuration has no such fact.
editor_value(Key, Position, Default, Value) :-
	(   between(1, 5, Arity0),
	    Arity is Arity0 + 1,
	    functor(Head, rule_configuration, Arity),
	    arg(1, Head, Key),
	    Position < Arity,
	    catch(Head, error(existence_error(_, _), _), fail)
	->  ArgPosition is Position + 1,
	    arg(ArgPosition, Head, Value)
	;   Value = Default
	).

% ---- The layout's views ----

%! editor_persons(-Persons) is det.
%
%  The persons who speak, in the order they first do.
editor_persons(Persons) :-
	findall(S-P, start_speaking(S, P), Pairs),
	keysort(Pairs, Sorted),
	pairs_values(Sorted, All),
	list_to_set(All, Persons).

%! editor_view_persons(?Camera, -Persons) is nondet.
%
%  The views the configuration tells visibilities of, each with the persons
%  it shows (visibility above 0), only cameras of the universe; then the
%  moving views, each of the person it follows (another framing of them).
editor_view_persons(Camera, Persons) :-
	findall(C, ( fixed_visible(_, C, V), V > 0 ), Cs0),
	list_to_set(Cs0, Cs),
	member(Camera, Cs),
	editor_camera_exists(Camera),
	findall(P, ( fixed_visible(P, Camera, V), V > 0 ), Ps0),
	list_to_set(Ps0, Persons).

editor_view_persons(Camera, [Person]) :-
	findall(Parent-VirtualId,
		moving_virtual_camera(_, Parent, VirtualId, _, _, _, _, _), Views0),
	sort(Views0, Views),
	member(Parent-VirtualId, Views),
	person(Person),
	moving_virtual_camera_id(Person, VirtualId),
	virtual_camera_number(Parent, VirtualId, Camera).

editor_camera_exists(Camera) :-
	integer(Camera),
	once(camera(Camera, _, _, _, _, _, _)).

%! editor_visibility(+Person, +Camera, -Visibility) is semidet.
editor_visibility(Person, Camera, Visibility) :-
	fixed_visible(Person, Camera, Visibility),
	!.

%! editor_close_view(+Person, -Camera) is semidet.
%
%  The person's own close view: a view that shows the person and nobody
%  else, the best seen; without one, the view that shows the person best.
editor_close_view(Person, Camera) :-
	(   findall(V-C, ( editor_view_persons(C, [Person]),
			   editor_visibility(Person, C, V) ), Own),
	    Own \== []
	->  editor_best(Own, Camera)
	;   findall(V-C, ( editor_view_persons(C, Ps),
			   memberchk(Person, Ps),
			   editor_visibility(Person, C, V) ), Any),
	    editor_best(Any, Camera)
	).

%! editor_best(+Pairs, -Camera) is semidet.
%
%  The camera of the highest value; among equals the first.
editor_best([V-C|Pairs], Camera) :-
	editor_best(Pairs, V, C, Camera).

editor_best([], _, Camera, Camera).
editor_best([V-C|Pairs], Best0, Camera0, Camera) :-
	(   V > Best0
	->  editor_best(Pairs, V, C, Camera)
	;   editor_best(Pairs, Best0, Camera0, Camera)
	).

%! editor_overview(-Camera) is semidet.
%
%  The view that shows the most persons; among equals the physical camera,
%  then the first.
editor_overview(Camera) :-
	findall(Score-C, ( editor_view_persons(C, Ps),
			   length(Ps, N),
			   (   camera(C, _, _) -> Physical = 0.5 ; Physical = 0 ),
			   Score is N + Physical ), Pairs),
	editor_best(Pairs, Camera).

%! editor_cutaway_view(+Person, +Own, +Listeners, -Camera) is semidet.
%
%  The view that breaks a long close view Own of Person: another view that
%  shows the person besides the overview (the camera of the person and a
%  neighbour), else the close view of a listener, else any view that shows
%  the person.
editor_cutaway_view(Person, Own, Listeners, Camera) :-
	editor_overview(Overview),
	(   findall(Score-C, ( editor_view_persons(C, Ps),
			       memberchk(Person, Ps),
			       C \== Own,
			       C \== Overview,
			       length(Ps, N),
			       Score is -N ), Pairs),
	    editor_best(Pairs, Found)
	->  Camera = Found
	;   member(Listener, Listeners),
	    Listener \== Person,
	    editor_close_view(Listener, Found),
	    Found \== Own
	->  Camera = Found
	;   Camera = Overview,
	    Camera \== Own
	).

% ---- Speech: spans and turns ----

%! editor_person_spans(+Person, +End, -Spans) is det.
%
%  Start and stop facts paired as the rule base reads them: a start opens
%  the person's speech unless it is open, a stop closes it; a stop and a
%  start at one time are a stop first. Open speech ends at End.
editor_person_spans(Person, End, Spans) :-
	findall(T-0, stop_speaking(T, Person), Stops),
	findall(T-1, start_speaking(T, Person), Starts),
	append(Stops, Starts, Marks0),
	msort(Marks0, Marks),
	editor_pair_marks(Marks, none, End, Spans).

editor_pair_marks([], Open, End, Spans) :-
	(   Open == none
	->  Spans = []
	;   End > Open
	->  Spans = [Open-End]
	;   Spans = []
	).
editor_pair_marks([T-Kind|Marks], Open, End, Spans) :-
	(   Kind =:= 1
	->  (   Open == none
	    ->  editor_pair_marks(Marks, T, End, Spans)
	    ;   editor_pair_marks(Marks, Open, End, Spans)
	    )
	;   Open == none
	->  editor_pair_marks(Marks, none, End, Spans)
	;   T > Open
	->  Spans = [Open-T|Spans1],
	    editor_pair_marks(Marks, none, End, Spans1)
	;   editor_pair_marks(Marks, none, End, Spans)
	).

%! editor_join(+Spans, +Gap, -Joined) is det.
editor_join([], _, []).
editor_join([S-E|Spans], Gap, Joined) :-
	editor_join(Spans, Gap, S, E, Joined).

editor_join([], _, S, E, [S-E]).
editor_join([S1-E1|Spans], Gap, S, E, Joined) :-
	(   S1 < E + Gap
	->  E2 is max(E, E1),
	    editor_join(Spans, Gap, S, E2, Joined)
	;   Joined = [S-E|Joined1],
	    editor_join(Spans, Gap, S1, E1, Joined1)
	).

% ---- Following the speaker live ----

%! editor_live_view(+T, -Camera) is semidet.
%
%  From the speech up to T only. The person who has spoken alone the
%  longest, for at least the onset time, is the one to show; nobody for a
%  while: the overview. The picture changes only when the shot on air has
%  stood for the hold time.
editor_live_view(T, Camera) :-
	(   nb_current(editor_live, view(T0, C0)),
	    T0 == T
	->  Camera = C0
	;   editor_live_choice(T, Camera),
	    nb_setval(editor_live, view(T, Camera))
	).

editor_live_choice(T, Camera) :-
	editor_overview(Overview),
	editor_setting(onset, Onset),
	editor_setting(follow_silence, Silence),
	editor_setting(follow_hold, ShotMin),
	(   last_output_optimized(T, Current, Duration)
	->  true
	;   Current = none,
	    Duration = 0
	),
	findall(D-P, is_speaking(T, P, D), Speaking),
	(   Speaking = [_|_],
	    max_member(D0-P0, Speaking),
	    D0 >= Onset
	->  editor_live_speaker(T, P0, Current, Duration, Overview, Wanted)
	;   Speaking == [],
	    editor_silent_for(T, Quiet),
	    Quiet >= Silence
	->  Wanted = Overview
	;   Current \== none
	->  Wanted = Current
	;   Wanted = Overview
	),
	(   Current == none
	->  Camera = Wanted
	;   Wanted \== Current,
	    Duration >= ShotMin
	->  Camera = Wanted
	;   Camera = Current
	).

%! editor_live_speaker(+T, +Person, +Current, +Duration, +Overview, -Wanted) is det.
%
%  The speaker's own close view; held past the longest shot, a cutaway that
%  shows the speaker as well, for the cutaway's time, then back.
editor_live_speaker(_, Person, Current, Duration, Overview, Wanted) :-
	(   editor_close_view(Person, Close)
	->  editor_setting(shot_max, Max),
	    editor_setting(cutaway, Cut),
	    (   Current == Close,
		Duration >= Max,
		editor_cutaway_view(Person, Close, [], Away)
	    ->  Wanted = Away
	    ;   Current \== Close,
		Current \== none,
		editor_cutaway_view(Person, Close, [], Current),
		Duration < Cut
	    ->  Wanted = Current
	    ;   Wanted = Close
	    )
	;   Wanted = Overview
	).

%! editor_silent_for(+T, -Quiet) is det.
%
%  How long nobody has spoken before T (from the latest stop at or
%  before T). Asked on every silent step of a live run: the stop times
%  are kept sorted and searched by halves (the rule base's
%  last_at_or_before/6), and sorted again only when the stop facts change
%  (a live source adds them as the speech comes).
editor_silent_for(T, Quiet) :-
	editor_stop_times(Times),
	functor(Times, _, N),
	(   last_at_or_before(Times, 1, N, T, 0, I),
	    I > 0
	->  arg(I, Times, Last),
	    Quiet is T - Last
	;   once(begin(Begin)),
	    Quiet is T - Begin
	).

% The stop times in order, as stops(T1, T2, ...), remade when the stop
% facts have changed since they were last sorted.
editor_stop_times(Times) :-
	(   predicate_property(stop_speaking(_, _), last_modified_generation(G))
	->  true
	;   G = none
	),
	(   nb_current(editor_stops, stops_at(G0, Times0)),
	    G0 == G
	->  Times = Times0
	;   findall(S, stop_speaking(S, _), Ss),
	    msort(Ss, Sorted),
	    compound_name_arguments(Times, stops, Sorted),
	    nb_setval(editor_stops, stops_at(G, Times))
	).
