% The editor: the rules a human editor follows when cutting a meeting, for
% the built-in rule base. config/tuned.pl consults this file; its tuning
% values are the e_ keys there.
%
% Offline (a recording: who speaks when is known for the whole meeting) the
% editor plans the cut once, at the first step, from the speaking facts:
%   - turns: a person's speech with pauses shorter than the join gap put
%     together; speech shorter than the shortest turn is a back-channel and
%     moves no camera;
%   - one person holds the floor: their own close view from the turn's
%     first moment; two at once for long: the view that shows both (the
%     overview when none does), briefly: the one who just came in;
%   - silence of some seconds: the overview, shortly after it starts; the
%     meeting opens on the overview until somebody speaks and ends on it
%     when the last words are followed by silence; a remark in a shorter
%     silence: the overview too, which shows who makes it;
%   - a slide change: the screen, unless a question from the floor is on;
%   - no shot shorter than the shortest shot: a turn too short for one
%     stays with the picture before it;
%   - a pace of cuts: beyond it the shots that see the least speech give
%     way to their neighbours;
%   - a close view held past the longest shot is broken by short cutaways
%     that still show the speaker (the camera of the speaker and a
%     neighbour), or else show the listener who spoke before or speaks next.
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
	editor_shot/3, editor_planned/0, editor_shows/2, editor_voice/2.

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

editor_setting(join_gap, V) :- editor_value(e_turns, 1, 1000, V).
editor_setting(turn_min, V) :- editor_value(e_turns, 2, 1500, V).
editor_setting(shot_min, V) :- editor_value(e_shots, 1, 2000, V).
editor_setting(shot_max, V) :- editor_value(e_shots, 2, 27000, V).
editor_setting(cutaway, V) :- editor_value(e_shots, 3, 3000, V).
editor_setting(silence_min, V) :- editor_value(e_silence, 1, 3000, V).
editor_setting(silence_delay, V) :- editor_value(e_silence, 2, 300, V).
editor_setting(remark_gap, V) :- editor_value(e_silence, 3, 3000, V).
editor_setting(overlap_max, V) :- editor_value(e_overlap, 1, 2500, V).
editor_setting(slide_before, V) :- editor_value(e_slides, 1, 1000, V).
editor_setting(slide_after, V) :- editor_value(e_slides, 2, 5000, V).
editor_setting(cuts_per_minute, V) :- editor_value(e_pace, 1, 5.6, V).
editor_setting(merge_max, V) :- editor_value(e_pace, 2, 6000, V).
editor_setting(close_weight, V) :- editor_value(e_pace, 3, 3, V).
editor_setting(quiet_weight, V) :- editor_value(e_pace, 4, 1, V).
editor_setting(cutaway_place, V) :- editor_value(e_cutaways, 1, 0, V).
editor_setting(cutaway_piece, V) :- editor_value(e_cutaways, 2, 5000, V).
editor_setting(cutaway_listeners, V) :- editor_value(e_cutaways, 3, 0, V).
editor_setting(onset, V) :- editor_value(e_follow, 1, 700, V).
editor_setting(follow_silence, V) :- editor_value(e_follow, 2, 3000, V).
editor_setting(follow_hold, V) :- editor_value(e_follow, 3, 2000, V).

%! editor_value(+Key, +Position, +Default, -Value) is det.
%
%  One value of a configuration fact rule_configuration(Key, V1, ...); the
%  default when the configuration has no such fact.
editor_value(Key, Position, Default, Value) :-
	(   between(1, 4, Arity0),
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

%! editor_group_view(+Persons, -Camera) is semidet.
%
%  The view that shows all of Persons with the fewest others: the pair
%  camera of two neighbours, else the overview.
editor_group_view(Persons, Camera) :-
	findall(Score-C, ( editor_view_persons(C, Ps),
			   subtract(Persons, Ps, []),
			   length(Ps, N),
			   Score is -N ), Pairs),
	(   editor_best(Pairs, Found)
	->  Camera = Found
	;   editor_overview(Camera)
	).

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

%! editor_spans(-Spans) is det.
%
%  Every person's speech as S-E-Person spans, sorted by start, with the
%  pauses shorter than the join gap inside a span.
editor_spans(Spans) :-
	once(end(End)),
	editor_setting(join_gap, Gap),
	editor_persons(Persons),
	findall(Span,
		( member(P, Persons),
		  editor_person_spans(P, End, Raw),
		  editor_join(Raw, Gap, Joined),
		  member(S-E, Joined),
		  Span = S-E-P ),
		Spans0),
	msort(Spans0, Spans).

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

% ---- The plan ----

%! editor_plan(-Shots) is semidet.
%
%  The shots shot(Start, End, Camera) from begin to end, in time order.
editor_plan(Shots) :-
	once(begin(Begin)),
	once(end(End)),
	End > Begin,
	retractall(editor_shows(_, _)),
	forall(editor_view_persons(C, Ps), assertz(editor_shows(C, Ps))),
	editor_overview(Overview),
	editor_spans(Spans),
	Spans \== [],
	editor_voices(Spans),
	editor_setting(turn_min, TurnMin),
	include(editor_is_turn(TurnMin), Spans, Turns),
	editor_wants(Turns, Begin, End, Wants0),
	editor_resolve(Wants0, Spans, Overview, Views0),
	editor_slides(Views0, Spans, ViewsS),
	editor_merge(ViewsS, Views1),
	editor_setting(shot_min, ShotMin),
	editor_hold(Views1, Spans, ShotMin, Views2),
	editor_wide_breaks(Views2, Spans, Overview, Views2a),
	editor_budget(Views2a, Spans, Overview, Views2b),
	editor_breaks(Views2b, Turns, Spans, Overview, Views3),
	editor_merge(Views3, Views),
	editor_open_end(Views, Open),
	findall(shot(S, E, C), member(w(S, E, C), Open), Shots).

%! editor_open_end(+Views, -Open) is det.
%
%  The last shot lasts past the end, so that every step finds one.
editor_open_end(Views, Open) :-
	append(Front, [w(S, _, C)], Views),
	!,
	append(Front, [w(S, 2147483647, C)], Open).
editor_open_end(Views, Views).

%! editor_voices(+Spans) is det.
%
%  How much a second of each person's speech counts when shots compete:
%  the quiet count more, so that everyone who speaks is seen: the square
%  root of the mean speech over the person's own, from 1 up to the quiet
%  weight.
editor_voices(Spans) :-
	retractall(editor_voice(_, _)),
	editor_setting(quiet_weight, Most),
	findall(P-D, ( member(S-E-P, Spans), D is E - S ), Pairs0),
	msort(Pairs0, Pairs),
	group_pairs_by_key(Pairs, Groups),
	findall(P-Sum, ( member(P-Ds, Groups), sum_list(Ds, Sum) ), Sums),
	length(Sums, N),
	aggregate_all(sum(X), member(_-X, Sums), Total),
	Mean is Total / N,
	forall(member(P-Sum, Sums),
	       ( Voice is min(Most, max(1, sqrt(Mean / Sum))),
		 assertz(editor_voice(P, Voice)) )).

editor_is_turn(TurnMin, S-E-_) :-
	E - S >= TurnMin.

%! editor_wants(+Turns, +Begin, +End, -Wants) is det.
%
%  What the picture should show, as w(S, E, Want) pieces from Begin to End:
%  person(P), group(Ps) or silence, from the turns that speak in each piece.
editor_wants(Turns, Begin, End, Wants) :-
	findall(T, ( member(S-E-_, Turns), member(T, [S, E]) ), Ts0),
	append([Begin, End], Ts0, Ts1),
	include(editor_between(Begin, End), Ts1, Ts2),
	sort(Ts2, Ts),
	editor_pieces(Ts, Turns, Pieces),
	editor_setting(overlap_max, OverlapMax),
	editor_pieces_wants(Pieces, OverlapMax, Wants0),
	editor_join_wants(Wants0, Wants).

editor_between(Begin, End, T) :-
	T >= Begin,
	T =< End.

editor_pieces([_], _, []) :- !.
editor_pieces([A, B|Ts], Turns, [piece(A, B, Active)|Pieces]) :-
	findall(S-P, ( member(S-E-P, Turns), S =< A, E >= B ), Active0),
	keysort(Active0, Active1),
	pairs_values(Active1, Active),
	editor_pieces([B|Ts], Turns, Pieces).

%! editor_pieces_wants(+Pieces, +OverlapMax, -Wants) is det.
%
%  A piece where several speak: the one who came in last when it is short
%  (a hand-over), all of them when it lasts.
editor_pieces_wants([], _, []).
editor_pieces_wants([piece(A, B, Active)|Pieces], OverlapMax, [w(A, B, Want)|Wants]) :-
	(   Active == []
	->  Want = silence
	;   Active = [P]
	->  Want = person(P)
	;   B - A < OverlapMax
	->  last(Active, P),
	    Want = person(P)
	;   sort(Active, Ps),
	    Want = group(Ps)
	),
	editor_pieces_wants(Pieces, OverlapMax, Wants).

editor_join_wants([], []).
editor_join_wants([W], [W]) :- !.
editor_join_wants([w(A, _, X), w(_, C, Y)|Ws], Joined) :-
	X == Y,
	!,
	editor_join_wants([w(A, C, X)|Ws], Joined).
editor_join_wants([W|Ws], [W|Joined]) :-
	editor_join_wants(Ws, Joined).

%! editor_resolve(+Wants, +Spans, +Overview, -Views) is det.
%
%  Wants to views. A silence between turns long enough goes to the overview
%  a moment after it starts (the speaker finishes the thought on screen); a
%  short one keeps the picture before it. Where somebody says something in
%  it (a remark too short for a turn) a shorter one is enough: the overview
%  shows who it is. The opening silence is the overview.
editor_resolve(Wants, Spans, Overview, Views) :-
	editor_setting(silence_min, SilenceMin),
	editor_setting(remark_gap, RemarkGap),
	editor_setting(silence_delay, Delay),
	editor_resolve(Wants, Spans, none, Overview, SilenceMin-RemarkGap, Delay, Views).

editor_resolve([], _, _, _, _, _, []).
editor_resolve([w(A, B, Want)|Ws], Spans, Before, Overview, Limits, Delay, Views) :-
	(   Want == silence
	->  Limits = SilenceMin-RemarkGap,
	    (   member(S-E-_, Spans), S < B, E > A
	    ->  Long = RemarkGap
	    ;   Long = SilenceMin
	    ),
	    (   Before == none
	    ->  Views = [w(A, B, Overview)|Views1],
		Last = Overview
	    ;   B - A >= Long
	    ->  Switch is min(A + Delay, B),
		Views = [w(A, Switch, Before), w(Switch, B, Overview)|Views1],
		Last = Overview
	    ;   Views = [w(A, B, Before)|Views1],
		Last = Before
	    )
	;   editor_want_view(Want, Overview, Camera),
	    Views = [w(A, B, Camera)|Views1],
	    Last = Camera
	),
	editor_resolve(Ws, Spans, Last, Overview, Limits, Delay, Views1).

editor_want_view(person(P), Overview, Camera) :-
	(   editor_close_view(P, Found)
	->  Camera = Found
	;   Camera = Overview
	).
editor_want_view(group(Ps), _, Camera) :-
	editor_group_view(Ps, Camera).

%! editor_slides(+Views, +Spans, -WithSlides) is det.
%
%  The screen around a slide change (from the slide's time to some seconds
%  after it), unless somebody other than the presenter (who speaks most)
%  speaks then: a question from the floor is shown, not the slide.
editor_slides(Views, Spans, WithSlides) :-
	editor_setting(slide_before, Before),
	editor_setting(slide_after, After),
	findall(w(A, B, Screen),
		( slide(S, Parent),
		  editor_screen_view(Parent, Screen),
		  A is S - Before,
		  B is S + After ), Pieces0),
	msort(Pieces0, Pieces),
	(   Pieces == []
	->  WithSlides = Views
	;   editor_presenter(Spans, Presenter),
	    exclude(editor_floor_speaks(Spans, Presenter), Pieces, Free),
	    foldl(editor_overlay, Free, Views, WithSlides)
	).

editor_screen_view(Parent, Screen) :-
	rule_configuration(s_silverscreen_virtual_cameras, _),
	silverscreen_virtual_camera_id(0, VirtualId),
	virtual_camera_number(Parent, VirtualId, Screen),
	editor_camera_exists(Screen).

editor_presenter(Spans, Presenter) :-
	findall(P-D, ( member(S-E-P, Spans), D is E - S ), Pairs0),
	msort(Pairs0, Pairs),
	group_pairs_by_key(Pairs, Groups),
	findall(Sum-P, ( member(P-Ds, Groups), sum_list(Ds, Sum) ), Sums),
	max_member(_-Presenter, Sums).

editor_floor_speaks(Spans, Presenter, w(A, B, _)) :-
	member(S-E-P, Spans),
	P \== Presenter,
	S < B,
	E > A,
	!.

%! editor_overlay(+Piece, +Views, -Overlaid) is det.
%
%  Views with the piece w(A, B, C) laid over them.
editor_overlay(w(A, B, C), Views, Overlaid) :-
	foldl(editor_cut_around(A, B), Views, [], Kept0),
	reverse(Kept0, Kept),
	append(Kept, [w(A, B, C)], All),
	msort(All, Overlaid).

editor_cut_around(A, B, w(S, E, V), Acc0, Acc) :-
	(   E =< A
	->  Acc = [w(S, E, V)|Acc0]
	;   S >= B
	->  Acc = [w(S, E, V)|Acc0]
	;   findall(w(X, Y, V), ( member(X-Y, [S-A, B-E]), Y > X,
				  X >= S, Y =< E ), Parts),
	    reverse(Parts, Rev),
	    append(Rev, Acc0, Acc)
	).

%! editor_merge(+Views, -Merged) is det.
%
%  Neighbours of one camera become one shot; empty pieces go.
editor_merge(Views, Merged) :-
	exclude(editor_empty, Views, Views1),
	editor_join_wants(Views1, Merged).

editor_empty(w(A, B, _)) :-
	B =< A.

%! editor_hold(+Views, +Spans, +ShotMin, -Held) is det.
%
%  No shot shorter than ShotMin: a short one gives way to the neighbour that
%  sees more of the speech in its time (editor_absorb/5; a turn too short
%  for a shot of its own does not move the camera). The opening shot (the
%  overview until somebody speaks) stays unless it is too short to be seen
%  (1.2 s): then it goes to the shot after it.
editor_hold([w(A, B, _), w(_, B2, C2)|Rest], Spans, ShotMin, Held) :-
	B - A < min(ShotMin, 1200),
	!,
	editor_hold([w(A, B2, C2)|Rest], Spans, ShotMin, Held).
editor_hold(Views, Spans, ShotMin, Held) :-
	(   nth0(Index, Views, w(A, B, _)),
	    Index > 0,
	    B - A < ShotMin
	->  editor_absorb(Views, Spans, Index, Views1, _),
	    editor_merge(Views1, Views2),
	    editor_hold(Views2, Spans, ShotMin, Held)
	;   Held = Views
	).

%! editor_budget(+Views, +Spans, +Overview, -Kept) is det.
%
%  The cut keeps to its pace (cuts per minute, the cutaways that will break
%  long close views included, counted over 2 minutes at least, so that a
%  short clip keeps its few cuts): while there are more cuts than that, the
%  shortest shot that is not a silence on the overview gives way, up to
%  shots of the longest that may go. The shortest turns cost the least
%  speech seen.
editor_budget(Views, Spans, Overview, Kept) :-
	editor_setting(cuts_per_minute, PerMinute),
	editor_setting(merge_max, MergeMax),
	once(begin(Begin)),
	once(end(End)),
	Target is floor(PerMinute * max(End - Begin, 120000) / 60000),
	editor_budget_loop(Views, Spans, Overview, Target, MergeMax, Kept).

editor_budget_loop(Views, Spans, Overview, Target, MergeMax, Kept) :-
	editor_cut_count(Views, Overview, Cuts),
	(   Cuts > Target,
	    editor_weakest(Views, Spans, Overview, MergeMax, Index)
	->  editor_absorb(Views, Spans, Index, Views1, _),
	    editor_budget_loop(Views1, Spans, Overview, Target, MergeMax, Kept)
	;   Kept = Views
	).

%! editor_cut_count(+Views, +Overview, -Cuts) is det.
editor_cut_count(Views, Overview, Cuts) :-
	editor_setting(shot_max, Max),
	editor_setting(cutaway, Cut),
	length(Views, N),
	aggregate_all(sum(K2),
		      ( member(w(A, B, C), Views),
			C \== Overview,
			B - A > Max,
			K2 is 2 * ceiling((B - A - Max) / (Max + Cut)) ),
		      Away),
	Cuts is max(N - 1, 0) + Away.

%! editor_weakest(+Views, +Spans, +Overview, +MergeMax, -Index) is semidet.
%
%  The position of the shot after the first whose going costs the least
%  speech seen per cut saved (see editor_absorb/4), among the shots up to
%  MergeMax long that are no silence on the overview.
editor_weakest(Views, Spans, Overview, MergeMax, Index) :-
	findall(Cost-I,
		( nth0(I, Views, w(A, B, C)),
		  I > 0,
		  B - A =< MergeMax,
		  \+ editor_silence_shot(w(A, B, C), Spans, Overview),
		  editor_absorb(Views, Spans, I, _, Cost) ),
		Pairs),
	Pairs \== [],
	min_member(_-Index, Pairs).

%! editor_silence_shot(+Shot, +Spans, +Overview) is semidet.
%
%  An overview shot in which (but for its edges) nobody speaks.
editor_silence_shot(w(A, B, C), Spans, Overview) :-
	C == Overview,
	A1 is A + 500,
	B1 is B - 500,
	\+ ( member(S-E-_, Spans), S < B1, E > A1 ).

%! editor_absorb(+Views, +Spans, +Index, -Absorbed, -Cost) is det.
%
%  The shot at Index goes: when the shots on both sides show the same view,
%  the three become one (two cuts fewer); else the neighbour that sees more
%  of the speech in its time lasts over it (the one before when equal).
%  Cost is the speech seen that is lost, per cut saved.
editor_absorb(Views, Spans, Index, Absorbed, Cost) :-
	Before is Index - 1,
	length(Front, Before),
	append(Front, [w(A0, B0, C0), w(A1, B1, C1)|Rest], Views),
	editor_worth(Spans, A1, B1, C1, Own),
	editor_worth(Spans, A1, B1, C0, ByBefore),
	(   Rest = [w(_, B2, C2)|Rest1],
	    C2 == C0
	->  Absorbed0 = [w(A0, B2, C0)|Rest1],
	    Cost is (Own - ByBefore) / 2
	;   Rest = [w(A2, B2, C2)|Rest1],
	    editor_worth(Spans, A1, B1, C2, ByAfter),
	    ByAfter > ByBefore
	->  Absorbed0 = [w(A0, B0, C0), w(A1, B2, C2)|Rest1],
	    A2 >= A1,
	    Cost is Own - ByAfter
	;   Absorbed0 = [w(A0, B1, C0)|Rest],
	    Cost is Own - ByBefore
	),
	append(Front, Absorbed0, Absorbed).

%! editor_worth(+Spans, +A, +B, +Camera, -Worth) is det.
%
%  What Camera shows of the speech between A and B: the speech of the
%  persons it shows, counted more in a close view (the close weight) and
%  more for the quiet (editor_voice/2).
editor_worth(Spans, A, B, Camera, Worth) :-
	(   editor_shows(Camera, Persons)
	->  true
	;   Persons = []
	),
	(   Persons = [_]
	->  editor_setting(close_weight, Weight)
	;   Weight = 1
	),
	aggregate_all(sum(D),
		      ( member(S-E-P, Spans),
			S < B,
			E > A,
			memberchk(P, Persons),
			editor_voice(P, Voice),
			D is (min(E, B) - max(S, A)) * Voice ),
		      Seen),
	Worth is Seen * Weight.

%! editor_breaks(+Views, +Turns, +Spans, +Overview, -Broken) is det.
%
%  A close view held longer than the longest shot is cut into pieces of at
%  most that length with cutaways between them: placed where they see the
%  most (e_cutaways), else evenly.
editor_breaks([], _, _, _, []).
editor_breaks([w(A, B, C)|Views], Turns, Spans, Overview, Broken) :-
	editor_setting(shot_max, Max),
	editor_setting(cutaway, Cut),
	(   B - A > Max,
	    C \== Overview,
	    editor_view_persons(C, [Person]),
	    editor_listeners(Turns, Person, A, B, Listeners),
	    editor_cutaway_view(Person, C, Listeners, Away)
	->  K is ceiling((B - A - Max) / (Max + Cut)),
	    (   editor_setting(cutaway_place, 1),
		include(editor_span_within(A, B), Spans, Near),
		editor_place_cutaways(K, A, B, Max, Cut, Near, C, Away, Pieces0)
	    ->  Pieces = Pieces0
	    ;   Piece is (B - A - K * Cut) / (K + 1),
		editor_break_pieces(0, K, A, B, Piece, Cut, C, Away, Pieces)
	    ),
	    append(Pieces, Broken1, Broken)
	;   Broken = [w(A, B, C)|Broken1]
	),
	editor_breaks(Views, Turns, Spans, Overview, Broken1).

%! editor_wide_breaks(+Views, +Spans, +Overview, -Broken) is det.
%
%  The overview shots held longer than the longest shot while people speak
%  in them are broken (editor_break_wide/6) before the pace is kept, so
%  that their pieces compete with the other shots for the cuts.
editor_wide_breaks(Views, Spans, Overview, Broken) :-
	editor_setting(shot_max, Max),
	foldl(editor_wide_break(Spans, Overview, Max), Views, Parts, []),
	append(Parts, Flat0),
	editor_merge(Flat0, Broken).

editor_wide_break(Spans, Overview, Max, w(A, B, C), [Pieces|Tail], Tail) :-
	(   C == Overview,
	    B - A > Max,
	    editor_holds_speech(A, B, Spans)
	->  editor_break_wide(A, B, Max, Spans, C, Pieces)
	;   Pieces = [w(A, B, C)]
	).

%! editor_holds_speech(+A, +B, +Spans) is semidet.
%
%  Somebody speaks between A and B (but for its edges).
editor_holds_speech(A, B, Spans) :-
	A1 is A + 500,
	B1 is B - 500,
	member(S-E-_, Spans),
	S < B1,
	E > A1,
	!.

%! editor_break_wide(+A, +B, +Max, +Spans, +C, -Pieces) is det.
%
%  A wide view C held longer than the longest shot while people speak in
%  it: a piece of it goes to the view of who speaks there (their close
%  view, or the view of two who speak), from the moment one of them starts
%  to the end of some of their speech (the cutaway's length at least, the
%  longest shot at most, no pause of the remark gap inside), where that
%  view sees the most over C (editor_worth/5), half as much again at
%  least. No piece shorter than the shortest shot, none of C longer than
%  the longest, no more pieces than a close view of that length gets;
%  again until none is. Where no view sees enough more, C stays.
editor_break_wide(A, B, Max, _, C, [w(A, B, C)]) :-
	B - A =< Max,
	!.
editor_break_wide(A, B, Max, Spans, C, Pieces) :-
	editor_setting(shot_min, ShotMin),
	editor_setting(cutaway, Lo),
	K1 is ceiling((B - A - Max) / (Max + Lo)) - 1,
	RestMax is K1 * (Max + Lo) + Max,
	include(editor_span_within(A, B), Spans, Near),
	findall(V, editor_wide_choice(Near, C, V), Vs0),
	sort(Vs0, Vs),
	findall(Gain-Short-T0-T1-V,
		( member(V, Vs),
		  editor_shows(V, Shown),
		  member(T0-E0-P, Near),
		  memberchk(P, Shown),
		  T0 >= A,
		  T0 - A =< Max,
		  (   T0 =:= A -> true ; T0 - A >= ShotMin ),
		  member(_-E1-P1, Near),
		  E1 >= E0,
		  memberchk(P1, Shown),
		  T1a is min(max(E1, T0 + Lo), T0 + Max),
		  (   T1a =< B, B - T1a < ShotMin, B - T0 =< Max
		  ->  T1 = B
		  ;   T1 = T1a
		  ),
		  T1 =< B,
		  (   T1 =:= B -> true ; B - T1 >= ShotMin ),
		  B - T1 =< RestMax,
		  \+ editor_pause_within(T0, T1, Near),
		  editor_worth(Near, T0, T1, V, ByV),
		  editor_worth(Near, T0, T1, C, ByC),
		  ByV > 1.5 * ByC,
		  Gain is ByV - ByC,
		  Short is T0 - T1 ),
		Pairs),
	(   max_member(_-_-T0-T1-V, Pairs)
	->  editor_break_wide(T1, B, Max, Spans, C, Rest),
	    (   T0 > A
	    ->  Pieces = [w(A, T0, C), w(T0, T1, V)|Rest]
	    ;   Pieces = [w(T0, T1, V)|Rest]
	    )
	;   Pieces = [w(A, B, C)]
	).

%! editor_pause_within(+T0, +T1, +Spans) is semidet.
%
%  Nobody speaks for the remark gap somewhere between T0 and T1 (Spans
%  sorted by start): that pause belongs to the wide view.
editor_pause_within(T0, T1, Spans) :-
	editor_setting(remark_gap, Gap),
	include(editor_span_within(T0, T1), Spans, Inside),
	editor_pause_from(Inside, T0, T1, Gap).

editor_pause_from([], Reach, T1, Gap) :-
	T1 - Reach >= Gap.
editor_pause_from([S-E-_|Spans], Reach, T1, Gap) :-
	(   S - Reach >= Gap
	->  true
	;   Reach1 is max(Reach, E),
	    editor_pause_from(Spans, Reach1, T1, Gap)
	).

%! editor_wide_choice(+Spans, +C, -View) is nondet.
%
%  A view that may take a piece of the wide view C: the close view of one
%  who speaks in Spans, the view of two who do (not C, not a close view).
editor_wide_choice(Spans, C, View) :-
	findall(P, member(_-_-P, Spans), Ps0),
	sort(Ps0, Ps),
	(   member(P, Ps),
	    editor_close_view(P, View)
	;   member(P1, Ps),
	    member(P2, Ps),
	    P1 @< P2,
	    editor_group_view([P1, P2], View),
	    \+ editor_shows(View, [_])
	),
	View \== C.

editor_span_within(A, B, S-E-_) :-
	S < B,
	E > A.

%! editor_place_cutaways(+K, +A, +B, +Max, +Cut, +Spans, +C, +Away, -Pieces) is semidet.
%
%  K cutaways to Away in the close view C from A to B, each where it sees
%  the most (the neighbour who reacts, a pause of the speaker), no piece of
%  C longer than Max nor shorter than the shortest piece, K enough for the
%  rest. Fails where no such place is left (the caller spaces them evenly).
editor_place_cutaways(0, A, B, Max, _, _, C, _, [w(A, B, C)]) :-
	!,
	B - A =< Max.
editor_place_cutaways(K, A, B, Max, Cut, Spans, C, Away, Pieces) :-
	editor_setting(cutaway_piece, Lo),
	K1 is K - 1,
	From is max(A + Lo, B - K1 * (Max + Cut) - Max - Cut),
	To is min(A + Max, B - Cut - Lo),
	From =< To,
	editor_cutaway_choices(Spans, C, Away, Views),
	findall(Gain-T0-V,
		( between(0, 1000, I),
		  T0 is From + I * 200,
		  T0 =< To,
		  E0 is T0 + Cut,
		  editor_worth(Spans, T0, E0, C, ByOwn),
		  member(V, Views),
		  editor_worth(Spans, T0, E0, V, ByAway),
		  Gain is ByAway - ByOwn ),
		Pairs),
	max_member(_-T-View, Pairs),
	E is T + Cut,
	editor_place_cutaways(K1, E, B, Max, Cut, Spans, C, Away, Pieces0),
	Pieces = [w(A, T, C), w(T, E, View)|Pieces0].

%! editor_cutaway_choices(+Spans, +C, +Away, -Views) is det.
%
%  The views a cutaway of the close view C may take: Away (the one that
%  shows the speaker as well) and, with e_cutaways' listeners on, the
%  close view of everyone who speaks in that time.
editor_cutaway_choices(Spans, C, Away, Views) :-
	(   editor_setting(cutaway_listeners, 1)
	->  findall(V, ( member(_-_-P, Spans),
			 editor_close_view(P, V),
			 V \== C ), Vs0),
	    sort([Away|Vs0], Views)
	;   Views = [Away]
	).

editor_break_pieces(I, K, A, B, Piece, Cut, C, Away, Pieces) :-
	(   I =:= K
	->  S is round(A + I * (Piece + Cut)),
	    Pieces = [w(S, B, C)]
	;   S is round(A + I * (Piece + Cut)),
	    M is round(A + I * (Piece + Cut) + Piece),
	    N is round(A + (I + 1) * (Piece + Cut)),
	    Pieces = [w(S, M, C), w(M, N, Away)|Pieces1],
	    I1 is I + 1,
	    editor_break_pieces(I1, K, A, B, Piece, Cut, C, Away, Pieces1)
	).

%! editor_listeners(+Turns, +Person, +A, +B, -Listeners) is det.
%
%  Who the speaker addresses: the one who spoke last before A, then the one
%  who speaks first after B.
editor_listeners(Turns, Person, A, B, Listeners) :-
	findall(E-P, ( member(_-E-P, Turns), P \== Person, E =< A ), Before0),
	keysort(Before0, Before1),
	reverse(Before1, Before),
	findall(S-P, ( member(S-_-P, Turns), P \== Person, S >= B ), After0),
	keysort(After0, After),
	append(Before, After, Both),
	pairs_values(Both, Listeners0),
	list_to_set(Listeners0, Listeners).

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
%  How long nobody has spoken before T (from the latest stop).
editor_silent_for(T, Quiet) :-
	(   aggregate_all(max(S), ( stop_speaking(S, _), S =< T ), Last)
	->  Quiet is T - Last
	;   once(begin(Begin)),
	    Quiet is T - Begin
	).
