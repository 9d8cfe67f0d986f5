% The editor's plan of a recording (config/editor.pl consults this file):
% where who speaks when is known for the whole meeting, the cut is chosen at
% once, as the best of all cuts that keep the editor's limits.
%
% A cut is a list of shots, each a view of the layout from one time to the
% next. Every moment of a shot earns what a viewer gains from it:
%   - while people speak, each speaker seen earns the person's seen weight,
%     each speaker alone in their own close view the close weight besides;
%     the overview while one person speaks costs the overview price; while
%     several speak, a view that shows them together earns a little more
%     (the view of both wins where one close view would earn as much);
%   - in a silence (nobody speaks for the silence time, and the end of the
%     meeting after all speech), the overview earns, from a moment after
%     the silence starts; before the first words it earns more (the
%     meeting opens on it);
%   - around a slide change that no question from the floor covers, the
%     screen earns.
% Every cut costs the same price; a cut to a close view in a silence is
% never made; no shot is shorter than the shortest shot, and a shot longer
% than the longest costs a price of its own. The best cut is found exactly
% by dynamic programming over the times where something changes (and a
% grid inside long stretches), the windows of the shot lengths kept with
% monotonic queues, so a run costs time in proportion to the times and the
% views.
%
% The price of a cut sets the pace: it is searched (bisection) for the
% cheapest price at which the cut keeps to the cuts per minute. The weights
% balance the persons: the quiet start with more (editor_voices/2), and a
% few rounds raise the weights of everyone who speaks a good share of the
% meeting and is seen, or in their own close view, less than the balance
% asks; the round whose cut falls shortest of the balance is kept. The
% rounds may run twice, from two least prices of a cut: which start ends
% nearer the balance differs from meeting to meeting.
%
% editor_plan/1 owns the mutable arrays it makes (nb_setarg/3 on fresh
% terms); nothing of them outlives the call.

:- dynamic
	editor_shows/2.

%! editor_plan(-Shots) is semidet.
%
%  The shots shot(Start, End, Camera) from begin to end, in time order.
%  Fails without speech.
editor_plan(Shots) :-
	once(begin(Begin)),
	once(end(End)),
	End > Begin,
	retractall(editor_shows(_, _)),
	forall(editor_view_persons(C, Ps), assertz(editor_shows(C, Ps))),
	editor_speech(Begin, End, Spans),
	Spans \== [],
	editor_slide_wants(Spans, Begin, End, Wants),
	editor_plan_views(Wants, Views),
	editor_gaps(Spans, Begin, End, Gaps),
	editor_times(Spans, Wants, Gaps, Begin, End, Times),
	editor_intervals(Times, Spans, Wants, Gaps, Intervals, GapAt),
	editor_voices(Spans, Weights0),
	editor_setting(cuts_per_minute, PerMinute),
	Target is floor(PerMinute * max(End - Begin, 120000) / 60000),
	length(Views, V),
	compound_name_arguments(TimeArray, ts, Times),
	compound_name_arguments(ViewArray, vs, Views),
	compound_name_arguments(GapArray, gs, GapAt),
	Plan = plan(TimeArray, ViewArray, GapArray, V, Intervals, Spans, Begin, End),
	editor_setting(balance_rounds, Rounds),
	editor_setting(plan_long_price, LongPrice),
	editor_setting(plan_price_min, Least),
	editor_setting(long_least, LongLeast),
	editor_setting(restart, Restart),
	(   number(Restart)
	->  Floors = [floor(Least, LongLeast), floor(Restart, Restart)]
	;   Floors = [floor(Least, LongLeast)]
	),
	foldl(editor_run(Rounds, Plan, Target, Weights0, LongPrice), Floors, none, Best),
	Best = best(_, _, Cut),
	editor_open_end(Cut, Open),
	findall(shot(S, E, C), member(w(S, E, C), Open), Shots).

%! editor_open_end(+Views, -Open) is det.
%
%  The last shot lasts past the end, so that every step finds one.
editor_open_end(Views, Open) :-
	append(Front, [w(S, _, C)], Views),
	!,
	append(Front, [w(S, 2147483647, C)], Open).
editor_open_end(Views, Views).

% ---- Speech, silences, slides ----

%! editor_speech(+Begin, +End, -Spans) is det.
%
%  Every person's speech as S-E-Person spans within Begin and End, sorted.
editor_speech(Begin, End, Spans) :-
	editor_persons(Persons),
	findall(S-E-P,
		( member(P, Persons),
		  editor_person_spans(P, End, Raw),
		  member(S0-E0, Raw),
		  S is max(S0, Begin),
		  E is min(E0, End),
		  E > S ),
		Spans0),
	msort(Spans0, Spans).

%! editor_gaps(+Spans, +Begin, +End, -Gaps) is det.
%
%  The silences as gap(From, Reward, To, Kind): nobody speaks from From to
%  To but for lone remarks (editor_unremarked/5: a cough or a word alone
%  breaks no silence; the overview shows who makes it), for the silence
%  time at least, or before the first words (Kind opening) or after the
%  last (Kind silence, as between words); the
%  overview earns from Reward (a moment after a silence between words
%  starts, at once at the opening).
editor_gaps(Spans, Begin, End, Gaps) :-
	editor_setting(silence_min, Min),
	editor_setting(silence_delay, Delay),
	editor_setting(silence_remark, Remark),
	editor_unremarked(Spans, Begin, Remark, Min, Pieces),
	editor_join(Pieces, 0, Spoken),
	editor_gaps(Spoken, Begin, End, Min, Delay, opening, Gaps).

editor_gaps([], Reach, End, _, Delay, Which, Gaps) :-
	(   End > Reach
	->  (   Which == opening -> Reward = Reach ; Reward is min(Reach + Delay, End) ),
	    Gaps = [gap(Reach, Reward, End, Which)]
	;   Gaps = []
	).
editor_gaps([S-E|Spoken], Reach, End, Min, Delay, Which, Gaps) :-
	(   Which == opening,
	    S > Reach
	->  Gaps = [gap(Reach, Reach, S, opening)|Gaps1]
	;   Which \== opening,
	    S - Reach >= Min
	->  Reward is Reach + Delay,
	    Gaps = [gap(Reach, Reward, S, silence)|Gaps1]
	;   Gaps = Gaps1
	),
	editor_gaps(Spoken, E, End, Min, Delay, silence, Gaps1).

%! editor_unremarked(+Spans, +Begin, +Remark, +Min, -Pieces) is det.
%
%  The spans as S-E pieces, but for the lone remarks: speech shorter than
%  Remark with no other speech within Min before or after it.
editor_unremarked(Spans, Begin, Remark, Min, Pieces) :-
	Far is Begin - Min,
	editor_unremarked_(Spans, Far, Remark, Min, Pieces).

editor_unremarked_([], _, _, _, []).
editor_unremarked_([S-E-_|Spans], Reach, Remark, Min, Pieces) :-
	(   Spans = [S1-_-_|_] -> Next = S1 ; Next is E + Min ),
	(   E - S < Remark,
	    S - Reach >= Min,
	    Next - E >= Min
	->  Pieces = Pieces1
	;   Pieces = [S-E|Pieces1]
	),
	Reach1 is max(Reach, E),
	editor_unremarked_(Spans, Reach1, Remark, Min, Pieces1).

%! editor_slide_wants(+Spans, +Begin, +End, -Wants) is det.
%
%  The screen around each slide change (from the slide's time to some
%  seconds after it) as want(From, To, Screen), unless somebody other than
%  the presenter (who speaks most) speaks then: a question from the floor
%  is shown, not the slide.
editor_slide_wants(Spans, Begin, End, Wants) :-
	editor_setting(slide_before, Before),
	editor_setting(slide_after, After),
	findall(want(A, B, Screen),
		( slide(S, Parent),
		  editor_screen_view(Parent, Screen),
		  A is max(Begin, S - Before),
		  B is min(End, S + After),
		  B > A ), Wants0),
	msort(Wants0, Wants1),
	(   Wants1 == []
	->  Wants = []
	;   editor_presenter(Spans, Presenter),
	    exclude(editor_floor_speaks(Spans, Presenter), Wants1, Wants)
	).

editor_screen_view(Parent, Screen) :-
	rule_configuration(s_silverscreen_virtual_cameras, _),
	silverscreen_virtual_camera_id(0, VirtualId),
	virtual_camera_number(Parent, VirtualId, Screen),
	editor_camera_exists(Screen).

editor_presenter(Spans, Presenter) :-
	editor_speech_totals(Spans, Totals),
	findall(Sum-P, member(P-Sum, Totals), Sums),
	max_member(_-Presenter, Sums).

%! editor_speech_totals(+Spans, -Totals) is det.
%
%  How long each person speaks, as Person-Ms in the standard order of the
%  persons.
editor_speech_totals(Spans, Totals) :-
	findall(P-D, ( member(S-E-P, Spans), D is E - S ), Pairs0),
	msort(Pairs0, Pairs),
	group_pairs_by_key(Pairs, Groups),
	findall(P-Sum, ( member(P-Ds, Groups), sum_list(Ds, Sum) ), Totals).

editor_floor_speaks(Spans, Presenter, want(A, B, _)) :-
	member(S-E-P, Spans),
	P \== Presenter,
	S < B,
	E > A,
	!.

%! editor_plan_views(+Wants, -Views) is det.
%
%  The views the plan chooses from, as view(Camera, Persons, Kind): Kind
%  wide for the overview and any view that shows everyone it shows, single
%  for a close view, other for the rest; the screens of the slide changes
%  show nobody.
editor_plan_views(Wants, Views) :-
	editor_overview(Overview),
	editor_shows(Overview, Everyone),
	findall(C-Ps, editor_shows(C, Ps), Shown),
	findall(S-[], ( member(want(_, _, S), Wants), \+ editor_shows(S, _) ), Screens0),
	sort(Screens0, Screens),
	append(Shown, Screens, All),
	findall(view(C, Ps, Kind),
		( member(C-Ps, All),
		  (   ( C == Overview ; subtract(Everyone, Ps, []) )
		  ->  Kind = wide
		  ;   Ps = [_]
		  ->  Kind = single
		  ;   Kind = other
		  ) ),
		Views).

% ---- The times where a cut may come ----

%! editor_times(+Spans, +Wants, +Gaps, +Begin, +End, -Times) is det.
%
%  Begin, End and every time where what earns changes, sorted; inside a
%  stretch longer than the grid allows, grid points, so that a long turn or
%  silence can be broken anywhere.
editor_times(Spans, Wants, Gaps, Begin, End, Times) :-
	findall(T, ( member(S-E-_, Spans), member(T, [S, E])
		   ; member(want(A, B, _), Wants), member(T, [A, B])
		   ; member(gap(_, R, _, _), Gaps), T = R
		   ; member(T, [Begin, End])
		   ; layout_camera_span(_, A, B), member(T, [A, B]), T > Begin, T < End ), Ts0),
	sort(Ts0, Ts1),
	editor_setting(plan_grid, Grid),
	editor_grid(Ts1, Grid, Times).

editor_grid([T], _, [T]) :- !.
editor_grid([A, B|Ts], Grid, Times) :-
	(   B - A > Grid * 3 / 2
	->  K is ceiling((B - A) / Grid) - 1,
	    findall(X, ( between(1, K, I), X is A + round(I * (B - A) / (K + 1)) ), Xs),
	    append([A|Xs], Times1, Times)
	;   Times = [A|Times1]
	),
	editor_grid([B|Ts], Grid, Times1).

%! editor_intervals(+Times, +Spans, +Wants, +Gaps, -Intervals, -GapAt) is det.
%
%  For each stretch between two neighbouring times: iv(Length, Speakers,
%  Quiet, Screen), Quiet the kind of silence in which the overview earns
%  there (opening, silence) or none, Screen the screen that earns or none. GapAt: for each time, 1 when it falls in
%  a silence (a cut to a close view there is never made), else 0.
editor_intervals(Times, Spans, Wants, Gaps, Intervals, GapAt) :-
	findall(S-1-P, member(S-_-P, Spans), Starts),
	findall(E-0-P, member(_-E-P, Spans), Stops),
	append(Starts, Stops, Marks0),
	msort(Marks0, Marks),
	editor_sweep(Times, Marks, [], Wants, Gaps, Intervals, GapAt).

editor_sweep([T], _, _, _, Gaps, [], [G]) :-
	!,
	editor_in_gap(Gaps, T, _, G, _).
editor_sweep([T, T1|Ts], Marks, Active, Wants, Gaps, [iv(D, Speakers, Quiet, Screen)|Ivs], [G|GapAt]) :-
	editor_apply_marks(Marks, T, Active, Active1, Marks1),
	sort(Active1, Speakers),
	D is T1 - T,
	editor_in_gap(Gaps, T, Gaps1, G, Quiet),
	editor_in_want(Wants, T, Wants1, Screen),
	editor_sweep([T1|Ts], Marks1, Active1, Wants1, Gaps1, Ivs, GapAt).

editor_apply_marks([M-Kind-P|Marks], T, Active0, Active, Rest) :-
	M =< T,
	!,
	(   Kind =:= 1
	->  Active1 = [P|Active0]
	;   selectchk(P, Active0, Active1)
	->  true
	;   Active1 = Active0
	),
	editor_apply_marks(Marks, T, Active1, Active, Rest).
editor_apply_marks(Marks, _, Active, Active, Marks).

editor_in_gap([], _, [], 0, none).
editor_in_gap([gap(F, R, To, Kind)|Gaps], T, Left, G, Quiet) :-
	(   To =< T
	->  editor_in_gap(Gaps, T, Left, G, Quiet)
	;   Left = [gap(F, R, To, Kind)|Gaps],
	    (   F =< T -> G = 1 ; G = 0 ),
	    (   R =< T, G =:= 1 -> Quiet = Kind ; Quiet = none )
	).

editor_in_want([], _, [], none).
editor_in_want([want(A, B, S)|Wants], T, Left, Screen) :-
	(   B =< T
	->  editor_in_want(Wants, T, Left, Screen)
	;   Left = [want(A, B, S)|Wants],
	    (   A =< T -> Screen = S ; Screen = none )
	).

% ---- Weights ----

%! editor_voices(+Spans, -Weights) is det.
%
%  How much a second of each person's speech counts, as P-w(Seen, Close):
%  the quiet count more, so that everyone who speaks is seen: the square
%  root of the mean speech over the person's own, from 1 up to the quiet
%  weight.
editor_voices(Spans, Weights) :-
	editor_setting(quiet_weight, Most),
	editor_speech_totals(Spans, Sums),
	length(Sums, N),
	aggregate_all(sum(X), member(_-X, Sums), Total),
	Mean is Total / N,
	findall(P-w(W, W),
		( member(P-Sum, Sums),
		  W is min(Most, max(1, sqrt(Mean / Sum))) ),
		Weights).

% One run of the balance rounds from the least prices Floor, a cut's and
% a long shot's; the better of its best and Best0.
editor_run(Rounds, Plan, Target, Weights, LongPrice, Floor, Best0, Best) :-
	editor_balance(Rounds, Plan, Target, Floor, Weights, LongPrice, none, none, Run),
	(   editor_better(Best0, Run) -> Best = Best0 ; Best = Run ).

% editor_better(+A, +B): the round A keeps at least as well to the share
% of long shots as B and, as well, falls no more short.
editor_better(best(O0, S0, _), best(O, S, _)) :-
	(   O0 < O
	;   O0 =:= O,
	    S0 =< S
	).

%! editor_balance(+Rounds, +Plan, +Target, +Floor, +Weights, +LongPrice, +Lambda, +Best0, -Best) is det.
%
%  Rounds of planning: each plans at the pace with its weights and price
%  of a long shot, measures how far its cut falls short of the balance
%  (editor_shortfall/2), raises the weights of the persons it leaves short
%  and moves the price of a long shot toward the share of long shots the
%  editor allows (editor_long_price/4). Floor is floor(CutLeast,
%  LongLeast), the least prices of a cut and of a long shot. Best is
%  best(Over, Shortfall, Cut) of the round that keeps best to the share of
%  long shots (Over, how many percentage points of shots past it) and, of
%  those, falls shortest: a long shot past the share is what a viewer
%  notices first.
editor_balance(Rounds, Plan, Target, Floor, Weights, LongPrice, Lambda0, Best0, Best) :-
	Floor = floor(CutLeast, LongLeast),
	editor_rates(Plan, Weights, Rates),
	editor_paced(Plan, Rates, LongPrice, Target, CutLeast, Lambda0, Lambda, Cut),
	editor_own_figures(Plan, Cut, Figures),
	editor_shortfall(Figures, Shortfall),
	Figures = figures(t(_, _, _, Long), _),
	editor_setting(long_high, High),
	Over is max(0, Long - High),
	Round = best(Over, Shortfall, Cut),
	(   editor_better(Best0, Round) -> Best1 = Best0 ; Best1 = Round ),
	(   ( Rounds =< 1 ; Shortfall =:= 0, Over =:= 0 )
	->  Best = Best1
	;   editor_raise(Figures, Weights, Weights1),
	    editor_long_price(Figures, LongLeast, LongPrice, LongPrice1),
	    Rounds1 is Rounds - 1,
	    editor_balance(Rounds1, Plan, Target, Floor, Weights1, LongPrice1, Lambda, Best1, Best)
	).

%! editor_long_price(+Figures, +Least, +Price, -Next) is det.
%
%  The price of a long shot in the next round. A long monologue is better
%  held than broken by a cutaway that costs two cuts, which the pace
%  leaves to the quiet: while the cut keeps fewer long shots than the
%  editor allows the price falls, down to the least; past the allowance it
%  rises again.
editor_long_price(figures(t(_, _, _, Long), _), Least, Price, Next) :-
	editor_setting(long_low, Low),
	editor_setting(long_high, High),
	editor_setting(long_step, Step),
	editor_setting(plan_long_price, Most),
	(   Long < Low
	->  Next is max(Least, Price / Step)
	;   Long > High
	->  Next is min(Most, Price * Step)
	;   Next = Price
	).

%! editor_raise(+Figures, +Weights, -Raised) is det.
%
%  The weights of the next round: a person seen less than the balance asks
%  has their seen weight raised, one in their own close view less than it
%  asks their close weight.
editor_raise(figures(_, Persons), Weights, Raised) :-
	editor_setting(balance_seen, SeenGoal),
	editor_setting(balance_close, CloseGoal),
	editor_setting(balance_step, Step),
	findall(P-w(S, C),
		( member(P-w(S0, C0), Weights),
		  (   memberchk(P-f(Seen, Close), Persons)
		  ->  ( Seen < SeenGoal -> S is S0 * Step ; S = S0 ),
		      ( Close < CloseGoal -> C is C0 * Step ; C = C0 )
		  ;   S = S0,
		      C = C0
		  ) ),
		Raised).

%! editor_shortfall(+Figures, -Shortfall) is det.
%
%  How far a cut falls short of the aims and the balance, in percentage
%  points: the speaker seen and in a close view, the overview while one
%  speaks, and each person's share seen and in their own close view.
editor_shortfall(figures(t(Seen, Close, Wide, _), Persons), Shortfall) :-
	editor_setting(balance_seen, SeenGoal),
	editor_setting(balance_close, CloseGoal),
	editor_setting(aim_seen, SeenAim),
	editor_setting(aim_close, CloseAim),
	editor_setting(aim_wide, WideAim),
	Own is max(0, SeenAim - Seen) + max(0, CloseAim - Close) + max(0, Wide - WideAim),
	aggregate_all(sum(X),
		      ( member(_-f(S, C), Persons),
			X is max(0, SeenGoal - S) + max(0, CloseGoal - C) ),
		      Theirs),
	Shortfall is Own + Theirs.

%! editor_own_figures(+Plan, +Cut, -Figures) is det.
%
%  What the cut shows of the speech the plan knows, in percent:
%  figures(t(Seen, Close, WideWhileOne, LongShots), [P-f(Seen, Close)])
%  for the speaker at any time (and the share of shots longer than the
%  longest shot), and for each person who speaks a good share of the
%  meeting.
editor_own_figures(Plan, Cut, figures(t(Seen, Close, Wide, Long), Persons)) :-
	Plan = plan(TimeArray, _, _, _, Intervals, _, Begin, End),
	arg(1, TimeArray, T0),
	editor_overview(Overview),
	editor_count(Intervals, T0, Cut, Overview, c(0, 0, 0, 0, 0), Total, [], Counts),
	Total = c(Speech, Seen0, Close0, One, Wide0),
	Seen is 100 * Seen0 / max(1, Speech),
	Close is 100 * Close0 / max(1, Speech),
	Wide is 100 * Wide0 / max(1, One),
	editor_setting(shot_max, ShotMax),
	aggregate_all(count, ( member(w(S, E, _), Cut), E - S > ShotMax ), Longs),
	length(Cut, Shots),
	Long is 100 * Longs / max(1, Shots),
	editor_setting(balance_share, Share),
	Least is Share * (End - Begin),
	findall(P-f(S, C),
		( member(P-p(D, S0, C0), Counts),
		  D >= Least,
		  S is 100 * S0 / D,
		  C is 100 * C0 / D ),
		Persons).

editor_count([], _, _, _, Total, Total, Counts, Counts).
editor_count([iv(D, Speakers, _, _)|Ivs], T, Cut, Overview, Total0, Total, Counts0, Counts) :-
	editor_shot_at(Cut, T, Cut1, Camera),
	T1 is T + D,
	(   Speakers == []
	->  Total1 = Total0,
	    Counts1 = Counts0
	;   (   editor_shows(Camera, Shown) -> true ; Shown = [] ),
	    Total0 = c(Sp, Se, Cl, On, Wi),
	    Sp1 is Sp + D,
	    (   member(P, Speakers), memberchk(P, Shown) -> Se1 is Se + D ; Se1 = Se ),
	    (   Shown = [Q], memberchk(Q, Speakers) -> Cl1 is Cl + D ; Cl1 = Cl ),
	    (   Speakers = [_]
	    ->  On1 is On + D,
		(   Camera == Overview -> Wi1 is Wi + D ; Wi1 = Wi )
	    ;   On1 = On,
		Wi1 = Wi
	    ),
	    Total1 = c(Sp1, Se1, Cl1, On1, Wi1),
	    foldl(editor_count_person(D, Shown), Speakers, Counts0, Counts1)
	),
	editor_count(Ivs, T1, Cut1, Overview, Total1, Total, Counts1, Counts).

editor_count_person(D, Shown, P, Counts0, Counts) :-
	(   selectchk(P-p(D0, S0, C0), Counts0, Rest)
	->  true
	;   D0 = 0, S0 = 0, C0 = 0, Rest = Counts0
	),
	D1 is D0 + D,
	(   memberchk(P, Shown) -> S1 is S0 + D ; S1 = S0 ),
	(   Shown == [P] -> C1 is C0 + D ; C1 = C0 ),
	Counts = [P-p(D1, S1, C1)|Rest].

editor_shot_at([w(S, E, C)|Cut], T, Left, Camera) :-
	(   T >= E, Cut \== []
	->  editor_shot_at(Cut, T, Left, Camera)
	;   S =< T,
	    Left = [w(S, E, C)|Cut],
	    Camera = C
	).

% ---- What each view earns ----

%! editor_rates(+Plan, +Weights, -Rates) is det.
%
%  Rates: for each view (in the plan's order) a term of the view's
%  earnings from the plan's first time up to each time (prefix sums), so
%  that what a shot earns is one subtraction.
editor_rates(Plan, Weights, Rates) :-
	Plan = plan(TimeArray, ViewArray, _, V, Intervals, _, _, _),
	compound_name_arguments(TimeArray, _, Times),
	editor_setting(plan_seen, SeenW),
	editor_setting(plan_close, CloseW),
	editor_setting(plan_wide_price, WidePrice),
	editor_setting(plan_silence, SilenceW),
	editor_setting(plan_screen, ScreenW),
	editor_setting(plan_together, Together),
	editor_setting(plan_opening, OpeningW),
	aggregate_all(max(X), ( member(_-w(A, B), Weights), X is max(A, B) ), Most),
	Silence is SilenceW * Most,
	Opening is OpeningW * Most,
	Screen is ScreenW * Most,
	findall(Pre,
		( between(1, V, Vi),
		  arg(Vi, ViewArray, view(Camera, Shown, Kind)),
		  editor_unrecorded(Times, Camera, Off),
		  editor_prefix(Intervals, Camera, Shown, Kind, Weights,
				k(SeenW, CloseW, WidePrice, Silence, Opening, Screen, Together), 0, Sums0),
		  editor_off_price(Off, Intervals, Sums0, 0, 0, Sums),
		  compound_name_arguments(Pre, pre, [0|Sums]) ),
		Pres),
	compound_name_arguments(Rates, rates, Pres).

%! editor_unrecorded(+Times, +Camera, -Off) is det.
%
%  Off: for each stretch between two neighbouring times, 1 where the
%  camera's recording does not cover it (it begins later or has ended),
%  else 0; none when no camera has a span (every stretch is covered).
editor_unrecorded(Times, Camera, Off) :-
	(   layout_camera_span(_, _, _)
	->  editor_off(Times, Camera, Off)
	;   Off = none
	).

editor_off([_], _, []) :- !.
editor_off([A, B|Ts], Camera, [O|Os]) :-
	(   editor_recorded(Camera, A, B) -> O = 0 ; O = 1 ),
	editor_off([B|Ts], Camera, Os).

%! editor_off_price(+Off, +Intervals, +Sums0, +Acc, +Price, -Sums) is det.
%
%  The prefix sums less a price of 1e6 a ms for every stretch the view's
%  recording does not cover: more than any shot earns or any cut costs, so
%  the plan shows such a view only where no recording covers the stretch.
editor_off_price(none, _, Sums, _, _, Sums) :- !.
editor_off_price([], [], [], _, _, []).
editor_off_price([O|Os], [iv(D, _, _, _)|Ivs], [S|Ss], Acc, _, [S1|Ss1]) :-
	Acc1 is Acc + O * D * 1.0e6,
	S1 is S - Acc1,
	editor_off_price(Os, Ivs, Ss, Acc1, 0, Ss1).

editor_prefix([], _, _, _, _, _, _, []).
editor_prefix([iv(D, Speakers, Quiet, ScreenOn)|Ivs], Camera, Shown, Kind, Weights, K, Acc, [Acc1|Sums]) :-
	K = k(SeenW, CloseW, WidePrice, Silence, Opening, Screen, Together),
	(   Speakers == []
	->  (   Kind \== wide -> R0 = 0
	    ;   Quiet == silence -> R0 = Silence
	    ;   Quiet == opening -> R0 = Opening
	    ;   R0 = 0
	    )
	;   editor_earns(Speakers, Shown, Weights, SeenW, CloseW, 0, R1),
	    (   Speakers = [_], Kind == wide
	    ->  R0 is R1 - WidePrice
	    ;   Speakers = [_, _|_]
	    ->  aggregate_all(count, ( member(P, Speakers), memberchk(P, Shown) ), Seen),
		R0 is R1 + Together * max(0, Seen - 1)
	    ;   R0 = R1
	    )
	),
	(   ScreenOn == Camera -> R is R0 + Screen ; R = R0 ),
	Acc1 is Acc + R * D,
	editor_prefix(Ivs, Camera, Shown, Kind, Weights, K, Acc1, Sums).

editor_earns([], _, _, _, _, R, R).
editor_earns([P|Ps], Shown, Weights, SeenW, CloseW, R0, R) :-
	(   memberchk(P, Shown)
	->  memberchk(P-w(S, C), Weights),
	    (   Shown == [P] -> R1 is R0 + S * SeenW + C * CloseW ; R1 is R0 + S * SeenW )
	;   R1 = R0
	),
	editor_earns(Ps, Shown, Weights, SeenW, CloseW, R1, R).

% ---- The pace ----

%! editor_paced(+Plan, +Rates, +LongPrice, +Target, +Min, +Lambda0, -Lambda, -Cut) is det.
%
%  The cut at the cheapest price of a cut (Lambda), from the least price
%  Min up, found by bisection, at which it has Target cuts at most. Lambda0
%  (none at first) is the price of an earlier round: the search starts
%  round it.
editor_paced(Plan, Rates, LongPrice, Target, Min, Lambda0, Lambda, Cut) :-
	editor_setting(plan_price_max, Max),
	editor_best_cut(Plan, Rates, LongPrice, Min, MinCut),
	editor_cuts(MinCut, MinN),
	(   MinN =< Target
	->  Lambda = Min,
	    Cut = MinCut
	;   number(Lambda0),
	    Hi is Lambda0 * 2,
	    editor_best_cut(Plan, Rates, LongPrice, Hi, HiCut),
	    editor_cuts(HiCut, N),
	    N =< Target
	->  Lo is max(Min, Lambda0 / 2),
	    editor_bisect(7, Plan, Rates, LongPrice, Target, Lo, Hi, HiCut, Lambda, Cut)
	;   editor_price_above(1000, Plan, Rates, LongPrice, Target, Max, Hi, HiCut),
	    editor_bisect(12, Plan, Rates, LongPrice, Target, Min, Hi, HiCut, Lambda, Cut)
	).

% The price from Max up, doubled, at which the cut keeps to Target: the
% weights the balance raises can make Max cheap, by any factor the rounds
% and their step allow. At a price past any earnings the cut is one shot,
% so the doublings end; K, 1000 of them, only keeps the price a float.
editor_price_above(K, Plan, Rates, LongPrice, Target, Price, Hi, HiCut) :-
	editor_best_cut(Plan, Rates, LongPrice, Price, Cut),
	editor_cuts(Cut, N),
	(   ( N =< Target ; K =< 1 )
	->  Hi = Price,
	    HiCut = Cut
	;   K1 is K - 1,
	    Price1 is Price * 2,
	    editor_price_above(K1, Plan, Rates, LongPrice, Target, Price1, Hi, HiCut)
	).

editor_bisect(0, _, _, _, _, _, Hi, HiCut, Hi, HiCut) :- !.
editor_bisect(K, Plan, Rates, LongPrice, Target, Lo, Hi, HiCut, Lambda, Cut) :-
	Mid is (Lo + Hi) / 2,
	editor_best_cut(Plan, Rates, LongPrice, Mid, MidCut),
	editor_cuts(MidCut, N),
	K1 is K - 1,
	(   N =< Target
	->  editor_bisect(K1, Plan, Rates, LongPrice, Target, Lo, Mid, MidCut, Lambda, Cut)
	;   editor_bisect(K1, Plan, Rates, LongPrice, Target, Mid, Hi, HiCut, Lambda, Cut)
	).

editor_cuts(Cut, N) :-
	length(Cut, Shots),
	N is Shots - 1.

% ---- The best cut at a price ----

%! editor_best_cut(+Plan, +Rates, +LongPrice, +Lambda, -Cut) is det.
%
%  The cut that earns the most when each cut costs Lambda, as w(From, To,
%  Camera) shots in time order. best(J, V) is the most a cut of the time
%  up to time J earns whose last shot, of view V, ends at J; it comes from
%  a shot of V from an earlier time I (in the window of allowed lengths, or
%  further back at the price of a long shot) after the best shot of
%  another view ending at I. from(I, V) = the best of another view at I,
%  less the prices, less the earnings of V up to I: the candidates, kept
%  per view in a monotonic queue over the window and as a running maximum
%  beyond it. Times are numbered from 0; the arrays hold time I of view Vi
%  at I * V + Vi.
editor_best_cut(Plan, Rates, LongPrice, Lambda, Cut) :-
	Plan = plan(TimeArray, ViewArray, GapArray, V, _, _, _, _),
	functor(TimeArray, _, N1),
	C is N1 - 1,
	Size is N1 * V,
	functor(Best, best, Size),
	functor(From, from, Size),
	functor(FromView, from_view, Size),
	functor(BackI, back_i, Size),
	functor(BackV, back_v, Size),
	functor(Queue, queue, Size),
	functor(Head, head, V),
	functor(Tail, tail, V),
	functor(Long, long, V),
	functor(LongAt, long_at, V),
	editor_setting(shot_min, ShotMin),
	editor_setting(shot_max, ShotMax),
	editor_setting(plan_silent_close, SilentClose),
	Arrays = a(Best, From, FromView, BackI, BackV, Queue, Head, Tail, Long, LongAt),
	editor_opening_end(Plan, Opening),
	Ctx = dp(TimeArray, ViewArray, GapArray, V, N1, Rates, Lambda, Arrays,
		 ShotMin, ShotMax, LongPrice, SilentClose, Opening),
	forall(between(1, V, Vi),
	       ( nb_setarg(Vi, Head, 0),
		 nb_setarg(Vi, Tail, 0),
		 nb_setarg(Vi, Long, -1.0e18),
		 nb_setarg(Vi, LongAt, -1),
		 nb_setarg(Vi, From, 0.0),
		 nb_setarg(Vi, FromView, 0) )),
	editor_dp(1, C, 0, 0, Ctx),
	editor_best_last(C, Ctx, Last),
	editor_trace(C, Last, Ctx, [], Cut).

% The end of the opening silence: the time of the first words (lone
% remarks aside), the plan's first time when it opens with speech.
editor_opening_end(plan(TimeArray, _, _, _, Intervals, _, _, _), End) :-
	arg(1, TimeArray, T0),
	editor_opening_end_(Intervals, T0, End).

editor_opening_end_([iv(D, _, opening, _)|Ivs], T0, End) :-
	!,
	T1 is T0 + D,
	editor_opening_end_(Ivs, T1, End).
editor_opening_end_(_, End, End).

editor_dp(J, C, _, _, _) :-
	J > C,
	!.
editor_dp(J, C, Lo0, Lp0, Ctx) :-
	Ctx = dp(TimeArray, _, _, V, _, _, _, _, ShotMin, ShotMax, _, _, Opening),
	J1 is J + 1,
	arg(J1, TimeArray, TJ),
	editor_enter(Lo0, J, TJ, ShotMin, Ctx, Lo),
	editor_leave(Lp0, Lo, TJ, ShotMax, Ctx, Lp),
	% The opening shot of the overview pays no long price up to the first
	% words, however late they come: from when time 0 has left the window
	% of the longest shot up to them, it is a candidate of its own.
	(   Lp > 0, TJ =< Opening -> Open = true ; Open = false ),
	editor_views_at(1, V, J, Lp, Open, Ctx),
	(   J < C
	->  editor_set_from(J, Ctx)
	;   true
	),
	editor_dp(J1, C, Lo, Lp, Ctx).

% Times I far enough back for a shot of the shortest length to end at TJ
% enter every view's queue: the queue keeps its candidates in falling
% order of from(I, V), the later of equals last.
editor_enter(Lo, J, TJ, ShotMin, Ctx, LoOut) :-
	Ctx = dp(TimeArray, _, _, V, _, _, _, _, _, _, _, _, _),
	(   Lo < J,
	    Lo1 is Lo + 1,
	    arg(Lo1, TimeArray, TLo),
	    TLo =< TJ - ShotMin
	->  forall(between(1, V, Vi), editor_push(Lo, Vi, Ctx)),
	    editor_enter(Lo1, J, TJ, ShotMin, Ctx, LoOut)
	;   LoOut = Lo
	).

editor_push(I, Vi, Ctx) :-
	Ctx = dp(_, _, _, V, N1, _, _, a(_, From, _, _, _, Queue, Head, Tail, _, _), _, _, _, _, _),
	K is I * V + Vi,
	arg(K, From, X),
	arg(Vi, Head, H),
	arg(Vi, Tail, T0),
	Base is (Vi - 1) * N1,
	editor_pop_back(T0, H, Base, Vi, V, X, Queue, From, T1),
	Q is Base + T1 + 1,
	nb_setarg(Q, Queue, I),
	T2 is T1 + 1,
	nb_setarg(Vi, Tail, T2).

editor_pop_back(T, H, Base, Vi, V, X, Queue, From, Out) :-
	(   T > H,
	    Q is Base + T,
	    arg(Q, Queue, I),
	    K is I * V + Vi,
	    arg(K, From, Y),
	    Y =< X
	->  T1 is T - 1,
	    editor_pop_back(T1, H, Base, Vi, V, X, Queue, From, Out)
	;   Out = T
	).

% Times I too far back for a shot of the longest length to end at TJ leave
% the window for the running maximum of the long shots.
editor_leave(Lp, Lo, TJ, ShotMax, Ctx, LpOut) :-
	Ctx = dp(TimeArray, _, _, V, _, _, _, a(_, From, _, _, _, _, _, _, Long, LongAt), _, _, _, _, _),
	(   Lp < Lo,
	    Lp1 is Lp + 1,
	    arg(Lp1, TimeArray, TLp),
	    TLp < TJ - ShotMax
	->  forall(between(1, V, Vi),
		   ( K is Lp * V + Vi,
		     arg(K, From, X),
		     arg(Vi, Long, L),
		     (   X > L
		     ->  nb_setarg(Vi, Long, X),
			 nb_setarg(Vi, LongAt, Lp)
		     ;   true
		     ) )),
	    editor_leave(Lp1, Lo, TJ, ShotMax, Ctx, LpOut)
	;   LpOut = Lp
	).

% best(J, V) for every view; Open: the opening overview is free of the
% long price at J.
editor_views_at(Vi, V, _, _, _, _) :-
	Vi > V,
	!.
editor_views_at(Vi, V, J, Lp, Open, Ctx) :-
	Ctx = dp(_, ViewArray, _, V, N1, Rates, _, Arrays, _, _, LongPrice, _, _),
	Arrays = a(Best, From, FromView, BackI, BackV, Queue, Head, Tail, Long, LongAt),
	Base is (Vi - 1) * N1,
	arg(Vi, Head, H0),
	arg(Vi, Tail, T),
	editor_pop_front(H0, T, Base, Lp, Queue, H),
	nb_setarg(Vi, Head, H),
	(   H < T
	->  Q is Base + H + 1,
	    arg(Q, Queue, I0),
	    K0 is I0 * V + Vi,
	    arg(K0, From, X0)
	;   I0 = -1,
	    X0 = -1.0e18
	),
	arg(Vi, Long, L),
	arg(Vi, LongAt, LI),
	Lx is L - LongPrice,
	(   LI >= 0, Lx > X0
	->  I1 = LI, X1 = Lx
	;   I1 = I0, X1 = X0
	),
	(   Open == true,
	    arg(Vi, ViewArray, view(_, _, wide)),
	    arg(Vi, From, Xo),
	    Xo > X1
	->  I = 0, X = Xo
	;   I = I1, X = X1
	),
	KJ is J * V + Vi,
	(   I >= 0,
	    X > -1.0e17
	->  arg(Vi, Rates, Pre),
	    J1 is J + 1,
	    arg(J1, Pre, PJ),
	    B is X + PJ,
	    KI is I * V + Vi,
	    arg(KI, FromView, U),
	    nb_setarg(KJ, Best, B),
	    nb_setarg(KJ, BackI, I),
	    nb_setarg(KJ, BackV, U)
	;   nb_setarg(KJ, Best, -1.0e18),
	    nb_setarg(KJ, BackI, -1),
	    nb_setarg(KJ, BackV, 0)
	),
	Vi1 is Vi + 1,
	editor_views_at(Vi1, V, J, Lp, Open, Ctx).

editor_pop_front(H, T, Base, Lp, Queue, Out) :-
	(   H < T,
	    Q is Base + H + 1,
	    arg(Q, Queue, I),
	    I < Lp
	->  H1 is H + 1,
	    editor_pop_front(H1, T, Base, Lp, Queue, Out)
	;   Out = H
	).

% from(J, V) for every view, once best(J, _) is known: the best of another
% view at J, less the price of the cut (and the silent close view's in a
% silence), less the earnings of V up to J.
editor_set_from(J, Ctx) :-
	Ctx = dp(_, ViewArray, GapArray, V, _, Rates, Lambda, Arrays, _, _, _, SilentClose, _),
	Arrays = a(Best, From, FromView, _, _, _, _, _, _, _),
	editor_top_two(1, V, J, Best, -1.0e18, 0, -1.0e18, 0, B1, U1, B2, U2),
	J1 is J + 1,
	arg(J1, GapArray, Gap),
	forall(between(1, V, Vi),
	       ( (   U1 =\= Vi -> B = B1, U = U1 ; B = B2, U = U2 ),
		 K is J * V + Vi,
		 (   B > -1.0e17
		 ->  arg(Vi, ViewArray, view(_, _, Kind)),
		     (   Gap =:= 1, Kind == single -> P = SilentClose ; P = 0 ),
		     arg(Vi, Rates, Pre),
		     arg(J1, Pre, PJ),
		     X is B - Lambda - P - PJ
		 ;   X = -1.0e18
		 ),
		 nb_setarg(K, From, X),
		 nb_setarg(K, FromView, U) )).

editor_top_two(Vi, V, _, _, B1, U1, B2, U2, B1, U1, B2, U2) :-
	Vi > V,
	!.
editor_top_two(Vi, V, J, Best, B1, U1, B2, U2, O1, P1, O2, P2) :-
	K is J * V + Vi,
	arg(K, Best, B),
	Vi1 is Vi + 1,
	(   B > B1
	->  editor_top_two(Vi1, V, J, Best, B, Vi, B1, U1, O1, P1, O2, P2)
	;   B > B2
	->  editor_top_two(Vi1, V, J, Best, B1, U1, B, Vi, O1, P1, O2, P2)
	;   editor_top_two(Vi1, V, J, Best, B1, U1, B2, U2, O1, P1, O2, P2)
	).

editor_best_last(C, Ctx, Last) :-
	Ctx = dp(_, _, _, V, _, _, _, a(Best, _, _, _, _, _, _, _, _, _), _, _, _, _, _),
	editor_top_two(1, V, C, Best, -1.0e18, 0, -1.0e18, 0, _, Last, _, _).

% The shots from the end back to the first, whose shot has no view before
% it (0).
editor_trace(J, Vi, Ctx, Cut0, Cut) :-
	Ctx = dp(TimeArray, ViewArray, _, V, _, _, _, a(_, _, _, BackI, BackV, _, _, _, _, _), _, _, _, _, _),
	K is J * V + Vi,
	arg(K, BackI, I),
	arg(K, BackV, U),
	I1 is I + 1,
	J1 is J + 1,
	arg(I1, TimeArray, TI),
	arg(J1, TimeArray, TJ),
	arg(Vi, ViewArray, view(Camera, _, _)),
	Cut1 = [w(TI, TJ, Camera)|Cut0],
	(   U =:= 0
	->  Cut = Cut1
	;   editor_trace(I, U, Ctx, Cut1, Cut)
	).
