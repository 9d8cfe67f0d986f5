% Tests of the editor (config/editor.pl) on small meetings at the table of
% tests/fixtures/editor/table.pl, directed by the whole rule base with
% config/tuned.pl: what goes on air, step by step, as avdirector runs it.

% meeting(+End, +Speech): adds the host's facts of a meeting of End ms on a
% 40 ms grid with the cameras 1 to 3; Speech is a list of Person-From-To
% (ms). Then the rule base's init. meeting_only/2 forgets the facts of an
% earlier meeting first.
meeting(End, Speech) :-
	forall(member(C, [1, 2, 3]), assertz(camera(C, 1280, 720))),
	assertz(begin(0)),
	assertz(end(End)),
	assertz(step(40)),
	forall(member(P-From-To, Speech),
	       ( assertz(event_start_speaking(From, [(person, P)])),
		 assertz(event_stop_speaking(To, [(person, P)])) )),
	with_output_to(string(_), init).

forget_meeting :-
	forall(member(Head, [camera(_, _, _), begin(_), end(_), step(_),
			     start_speaking(_, _), stop_speaking(_, _),
			     event_start_speaking(_, _), event_stop_speaking(_, _),
			     event_silverscreen(_, _), event_prezentation_exchange(_, _)]),
	       retractall(Head)).

% slides(+Times): a projection screen seen by camera 2 and slide changes on
% it at Times, for the meeting/2 that follows.
slides(Times) :-
	assertz(event_silverscreen(0, [(camera, 2), (x1, 180), (y1, 90), (x2, 1110), (y2, 110),
				      (x3, 1100), (y3, 640), (x4, 190), (y4, 620)])),
	forall(member(T, Times), assertz(event_prezentation_exchange(T, [(camera, 2)]))).

% directed(-Shots): the steps of the host's loop (begin up to before end);
% Shots are From-Camera for every change of the camera chosen.
directed(Shots) :-
	end(End),
	Last is (End - 1) // 40,
	with_output_to(string(_),
		       forall(between(0, Last, I),
			      ( T is I * 40,
				ignore(main_step(T, _)) ))),
	findall(T-C, output(T, C, _), Newest),
	reverse(Newest, All),
	changes(All, none, Shots).

changes([], _, []).
changes([T-C|Outputs], Last, Shots) :-
	(   C == Last
	->  changes(Outputs, Last, Shots)
	;   Shots = [T-C|Shots1],
	    changes(Outputs, C, Shots1)
	).

% on_air(+Shots, +T, -Camera): the camera on air at T.
on_air(Shots, T, Camera) :-
	findall(C, ( member(From-C, Shots), From =< T ), Cs),
	last(Cs, Camera).

% lengths(+Shots, +End, -Lengths): Camera-Length of every shot.
lengths([From-C], End, [C-L]) :-
	!,
	L is End - From.
lengths([From-C, Next-C2|Shots], End, [C-L|Lengths]) :-
	L is Next - From,
	lengths([Next-C2|Shots], End, Lengths).

% meeting/2 without the screen of an earlier test.
meeting_only(End, Speech) :-
	forget_meeting,
	meeting(End, Speech).

% remarks_seen(+Shots, +Starts, -N): how many of b's remarks starting at
% Starts have b on air 1 s in.
remarks_seen(Shots, Starts, N) :-
	aggregate_all(count,
		      ( member(S, Starts),
			T is S + 1000,
			on_air(Shots, T, C),
			memberchk(C, [1, 10012]) ),
		      N).

% with_configuration(+Fact, :Goal): Goal with Fact in place of the
% configuration's fact of that key and arity.
with_configuration(Fact, Goal) :-
	Fact =.. [Name, Key|Args],
	length(Args, N),
	length(Free, N),
	Old =.. [Name, Key|Free],
	findall(Old, Old, Saved),
	setup_call_cleanup(( retractall(Old), assertz(Fact) ),
			   Goal,
			   ( retractall(Old), forall(member(F, Saved), assertz(F)) )).

with_mode(Mode, Goal) :-
	setup_call_cleanup(( retract(rule_configuration_dynamic(s_mode, Old)),
			     assertz(rule_configuration_dynamic(s_mode, Mode)) ),
			   Goal,
			   ( retractall(rule_configuration_dynamic(s_mode, _)),
			     assertz(rule_configuration_dynamic(s_mode, Old)) )).

% long_shots(+Shots, +End, -Long, -N): of the N planned shots, Long last
% 30 s or more before the end.
long_shots(Shots, End, Long, N) :-
	length(Shots, N),
	aggregate_all(count, ( member(shot(S, E, _), Shots), E - S >= 30000, E < End ), Long).

% seen_pct(+Shots, +Speech, +P, -Pct): how much of P's speech (of the
% Person-From-To list Speech) the planned Shots show P, in percent.
seen_pct(Shots, Speech, P, Pct) :-
	aggregate_all(sum(E - S), member(P-S-E, Speech), All),
	aggregate_all(sum(max(0, min(E, B) - max(S, A))),
		      ( member(P-S-E, Speech),
			member(shot(A, B, C), Shots),
			fixed_visible(P, C, V), V > 0 ),
		      Seen),
	Pct is 100 * Seen / All.

% with_presenter(:Goal): Goal in the room of the tests said to have a
% presenter (a), as the meeting builder says of a seminar's room.
with_presenter(Goal) :-
	setup_call_cleanup(assertz(layout_presenter(a)),
			   Goal,
			   retractall(layout_presenter(_))).

:- begin_tests(editor_plan, [cleanup(forget_meeting)]).

% Twelve 50 s monologues of a, each with a reaction of c of its own length
% (0 to 1.65 s) and followed by four quick turns. At the least price of a
% long shot the cut would hold many monologues whole; the rounds keep the
% long shots within the share the editor allows (4 %).
test(long_shots_stay_within_their_share) :-
	findall(Turn,
		( between(0, 11, I),
		  S is I * 60000 + 1000,
		  (   A is S + 50000, Turn = a-S-A
		  ;   I > 0, From is S + 25000, To is From + I * 150, Turn = c-From-To
		  ;   member(K-P, [0-b, 1-c, 2-d, 3-b]),
		      From is S + 50000 + K * 2500,
		      To is From + 2500,
		      Turn = P-From-To
		  ) ),
		Speech),
	meeting_only(721000, Speech),
	editor_plan(Shots),
	long_shots(Shots, 721000, Long, N),
	assertion(Long * 100 =< 4 * N),
	with_configuration(rule_configuration(e_long, 100, 100, 100, 3000),
			   ( meeting_only(721000, Speech),
			     editor_plan(Cheap) )),
	long_shots(Cheap, 721000, CheapLong, CheapN),
	assertion(CheapLong * 100 > 4 * CheapN).

% A minute of questions from c, each answered with a short word of a
% (3.2 s and 0.8 s, by turns): at a table the cut holds c's close view
% and a is rarely seen; in a room with a presenter the aim is the speaker
% seen, so the view of both (the overview) takes the exchange.
test(quick_exchange_with_a_presenter_shows_both_sides) :-
	findall(Turn,
		( between(0, 14, I),
		  S is 1000 + I * 4000,
		  (   E is S + 3200, Turn = c-S-E
		  ;   A is S + 3200, B is A + 800, Turn = a-A-B
		  ) ),
		Speech),
	meeting_only(62000, Speech),
	editor_plan(AtTable),
	seen_pct(AtTable, Speech, a, TableA),
	assertion(TableA < 50),
	with_presenter(( meeting_only(62000, Speech),
			 editor_plan(Shots) )),
	seen_pct(Shots, Speech, a, A),
	seen_pct(Shots, Speech, c, C),
	assertion(A >= 90),
	assertion(C >= 90).

test(opens_on_the_overview_and_cuts_at_the_turns_start) :-
	meeting_only(12000, [a-3000-9000]),
	directed(Shots),
	assertion(Shots = [0-3, 3000-10011|_]).

% Nobody speaks for longer than the longest shot before the first words:
% the overview holds until they come, with no cutaway to silent people.
test(long_opening_silence_holds_the_overview_to_the_first_words,
     [forall(member(Open, [40000, 55000]))]) :-
	End is Open + 40000,
	Stop is Open + 12000,
	Next is Stop + 500,
	Last is End - 1000,
	meeting_only(End, [a-Open-Stop, b-Next-Last]),
	editor_plan(Shots),
	assertion(Shots = [shot(0, Open, 3), shot(Open, _, 10011)|_]).

% Cameras recorded to files that begin late or end early: no view goes on
% air outside its camera's file, from the opening to the end, in the plan
% and step by step.
test(no_camera_on_air_outside_its_recording,
     [forall(member(Spans, [[3-4000-30000],
			    [1-0-9000, 3-4000-30000],
			    [1-2500-30000, 2-0-12000, 3-3000-30000]])),
      cleanup(retractall(user:layout_camera_span(_, _, _)))]) :-
	forall(member(C-A-B, Spans), assertz(user:layout_camera_span(C, A, B))),
	meeting_only(20000, [a-1000-8000, c-9500-14000, b-15000-19000]),
	directed(Shots),
	append(Shots, [20000-none], Ends),
	forall(( nextto(From-C, To-_, Ends),
		 C \== -1,
		 once(camera(C, _, _, _, _, Parent, _)),
		 memberchk(Parent-First-Last, Spans) ),
	       assertion(( First =< From, To =< Last + 40 ))).

test(back_channel_moves_no_camera) :-
	meeting_only(22000, [a-1000-20000, b-8000-9000]),
	directed(Shots),
	assertion(\+ memberchk(_-10012, Shots)),
	assertion(on_air(Shots, 8500, 10011)).

test(silence_goes_to_the_overview_and_no_silent_close_view) :-
	meeting_only(30000, [a-1000-10000, b-20000-28000]),
	directed(Shots),
	assertion(on_air(Shots, 9900, 10011)),
	assertion(on_air(Shots, 10400, 3)),
	assertion(\+ ( member(T-C, Shots), T > 10000, T < 20000, C \== 3 )),
	assertion(memberchk(20000-10012, Shots)).

test(short_silence_keeps_the_speaker) :-
	meeting_only(20000, [a-2000-10000, a-11500-19000]),
	directed(Shots),
	assertion(Shots == [0-3, 2000-10011]).

test(meeting_ends_on_the_overview_after_the_last_words) :-
	meeting_only(30000, [a-1000-20000]),
	directed(Shots),
	assertion(last(Shots, _-3)).

test(monologue_is_broken_by_a_cutaway_that_shows_the_speaker) :-
	meeting_only(72000, [a-1000-70000]),
	directed(Shots),
	lengths(Shots, 72000, Lengths),
	assertion(memberchk(1-_, Lengths)),
	assertion(forall(member(C-L, Lengths), L < 30000)),
	assertion(forall(member(C-L, Lengths), L >= 1500)),
	assertion(\+ ( member(T-3, Shots), T < 70000 )),
	assertion(forall(member(T-C, Shots), memberchk(C, [3, 1, 10011]))).

% The neighbour who reacts (b beside a, a remark too short for a turn) is
% seen in the cutaway; where nobody reacts the cutaway comes where the
% speaker pauses; a listener across the table who reacts (c) gets the
% cutaway in their own close view. Evenly spaced, the one cutaway would stand at 21.5 s.
test(monologue_cutaway_goes_where_it_sees_most,
     [forall(member(Speech-Seen-View,
		    [ [a-1000-44000, b-18000-19000]-18500-1,
		      [a-1000-17000, a-18200-44000]-17600-1,
		      [a-1000-44000, c-18000-19400]-18700-20013 ]))]) :-
	meeting_only(46000, Speech),
	directed(Shots),
	assertion(on_air(Shots, Seen, View)),
	lengths(Shots, 46000, Lengths),
	assertion(forall(member(_-L, Lengths), ( L >= 1500, L < 30000 ))).

% Quick remarks round the table, none long enough for a turn, for 44 s:
% the overview, but not for longer than the longest shot; the piece that
% breaks it goes to d, who makes most of the remarks from 20 s to 30 s.
test(long_overview_with_remarks_is_broken_where_one_speaks_most) :-
	findall(P-From-To,
		( between(0, 16, I),
		  From is 2000 + I * 2400,
		  (   From >= 20000, From < 30000
		  ->  P = d
		  ;   nth0(Seat, [a, b, c, d], P),
		      Seat =:= I mod 4
		  ),
		  To is From + 1200 ), Speech),
	meeting_only(44000, Speech),
	directed(Shots),
	lengths(Shots, 44000, Lengths),
	assertion(forall(member(_-L, Lengths), ( L >= 1500, L < 30000 ))),
	assertion(on_air(Shots, 25000, 20014)).

% Two who speak at once: whatever the cut chooses, one of them is on air
% all the while (their close view, the view of both or the overview).
test(two_at_once_keep_a_speaker_on_air,
     [forall(member(Q, [b, c]))]) :-
	meeting_only(16000, [a-1000-14000, Q-1000-14000]),
	directed(Shots),
	assertion(forall(( between(2000, 13960, T), T mod 40 =:= 0 ),
			 ( on_air(Shots, T, C),
			   once(( member(P, [a, Q]), fixed_visible(P, C, V), V > 0 )) ))).

test(turn_too_short_for_a_shot_keeps_the_picture) :-
	% b comes in over a and c over b: b alone for 0.3 s earns no cut.
	meeting_only(40000, [a-1000-10000, b-9700-10500, c-10300-38000]),
	directed(Shots),
	assertion(\+ memberchk(_-10012, Shots)),
	assertion(memberchk(10320-20013, Shots)).

% b, beside a, makes four 2 s remarks in a's 58 s turn (12 % of the
% meeting): the balance shows b in most of them (on the camera of both or
% in b's own close view); planned once, without the balance rounds and
% the second run, the cut sees fewer of them.
test(quiet_person_who_speaks_a_share_is_seen) :-
	Remarks = [8000, 20000, 32000, 44000],
	findall(b-From-To, ( member(From, Remarks), To is From + 2000 ), Bs),
	meeting_only(62000, [a-1000-59000|Bs]),
	directed(Shots),
	remarks_seen(Shots, Remarks, Seen),
	assertion(Seen >= 3),
	with_configuration(rule_configuration(e_balance, 1, 1.3, 92, 78, 0.05),
	  with_configuration(rule_configuration(e_restart, none),
			     ( meeting_only(62000, [a-1000-59000|Bs]),
			       directed(Once) ))),
	remarks_seen(Once, Remarks, SeenOnce),
	assertion(SeenOnce < Seen).

% Two minutes of 2.5 s turns round the table: 47 turns, a cut each. The
% pace holds also where the most the search starts from (3001 here) is
% too cheap for it.
test(pace_of_cuts_is_kept_by_the_shots_that_see_least,
     [forall(member(Most, [400000, 3001]))]) :-
	findall(P-From-To,
		( between(0, 46, I),
		  nth0(Seat, [a, c, b, d], P),
		  Seat =:= I mod 4,
		  From is 1000 + I * 2500,
		  To is From + 2500 ), Speech),
	with_configuration(rule_configuration(e_prices, 45000, 1.0e9, Most, 1000, 3000),
			   ( meeting_only(120000, Speech),
			     directed(Shots) )),
	length(Shots, N),
	assertion(N - 1 =< 11),
	lengths(Shots, 120000, Lengths),
	assertion(forall(member(_-L, Lengths), L >= 1500)).

% The balance rounds raise the weights of whoever falls short of the aims,
% here of everyone, by 3 for 40 rounds: a second of speech comes to be
% worth far more than the most the price search starts from, doubled 30
% times. The search doubles on until the cut keeps to the pace.
test(pace_holds_however_far_the_rounds_raise_the_weights) :-
	findall(P-From-To,
		( between(0, 46, I),
		  nth0(Seat, [a, c, b, d], P),
		  Seat =:= I mod 4,
		  From is 1000 + I * 2500,
		  To is From + 2500 ), Speech),
	with_configuration(rule_configuration(e_balance, 40, 3, 100, 100, 0.0),
			   ( meeting_only(120000, Speech),
			     directed(Shots) )),
	length(Shots, N),
	assertion(N - 1 =< 11).

% A setting out of its range ends the run at init with an error that names
% it, before any plan: a pace below 0 had the search for the price of a cut
% run on without end, a grid or a long-price step of 0 divided by zero.
test(setting_out_of_range_is_refused_at_init,
     [forall(member(Fact-Key,
		    [rule_configuration(e_pace, -1, 2)-'e_pace value 1',
		     rule_configuration(e_prices, 45000, 1.0e9, 0, 1000, 3000)-'e_prices value 3',
		     rule_configuration(e_prices, 45000, 1.0e9, 400000, 0, 3000)-'e_prices value 4',
		     rule_configuration(e_long, 2.5, 4, 0, 3000)-'e_long value 3',
		     rule_configuration(e_balance, 1.5, 1.3, 92, 78, 0.05)-'e_balance value 1',
		     rule_configuration(e_shots, fast, 29000, 3000)-'e_shots value 1',
		     rule_configuration(e_restart, never)-'e_restart value 1']))]) :-
	with_configuration(Fact,
			   catch(( meeting_only(20000, [a-1000-19000]), Caught = none ),
				 error(domain_error(Expected, _), _),
				 Caught = Expected)),
	assertion(( atom(Caught), sub_atom(Caught, 0, _, _, Key) )).

test(settings_in_range_are_taken,
     [forall(member(Fact, [rule_configuration(e_pace, 0, 2),
			   rule_configuration(e_restart, none),
			   rule_configuration(e_balance, 0, 1.3, 92, 78, 0.05)]))]) :-
	with_configuration(Fact, ( meeting_only(20000, [a-1000-19000]), directed(Shots) )),
	assertion(Shots \== []).

test(slide_change_shows_the_screen) :-
	forget_meeting,
	slides([12000]),
	meeting(30000, [a-1000-28000]),
	directed(Shots),
	assertion(on_air(Shots, 13000, 20400)),
	assertion(on_air(Shots, 20000, 10011)).

test(question_from_the_floor_is_not_covered_by_the_screen) :-
	forget_meeting,
	slides([12000]),
	meeting(30000, [a-1000-10500, c-10500-16000, a-16000-28000]),
	directed(Shots),
	assertion(\+ memberchk(_-20400, Shots)),
	assertion(on_air(Shots, 13000, 20013)).

test(nobody_speaks_no_plan) :-
	meeting_only(8000, []),
	directed(_),
	assertion(\+ editor_plans).

test(live_mode_cuts_after_the_onset_from_the_past_only) :-
	with_mode(half_realtime,
		  ( meeting_only(12000, [a-2000-10000]),
		    directed(Shots) )),
	assertion(\+ editor_plans),
	once(member(From-10011, Shots)),
	assertion(From >= 2700),
	assertion(From =< 2800).

test(realtime_follows_the_speech_a_live_source_adds) :-
	% Realtime drops the document's speech; a live source adds the facts.
	with_mode(realtime,
		  ( meeting_only(12000, []),
		    assertz(start_speaking(2000, a)),
		    assertz(stop_speaking(10000, a)),
		    directed(Shots) )),
	once(member(From-10011, Shots)),
	assertion(From >= 2700),
	assertion(From =< 2800).

test(live_mode_breaks_a_monologue_with_a_cutaway) :-
	with_mode(half_realtime,
		  ( meeting_only(45000, [a-1000-44000]),
		    directed(Shots) )),
	assertion(memberchk(_-1, Shots)),
	lengths(Shots, 45000, Lengths),
	assertion(forall(member(_-L, Lengths), L < 30000)).

% A cough (or one word) alone in a long silence breaks no silence (the
% silence between a's words stays one, and no close view is cut to in
% it); quick remarks that follow one another do.
test(lone_remark_breaks_no_silence,
     [forall(member(Remarks-Silences,
		    [ [14000-14800-b]-[gap(8000, 8300, 21000, silence)],
		      [14000-14800-b, 16000-16800-c]-[gap(8000, 8300, 14000, silence)] ]))]) :-
	append([1000-8000-a|Remarks], [21000-29000-a], Spans),
	editor_gaps(Spans, 0, 30000, Gaps),
	findall(G, ( member(G, Gaps), G = gap(F, _, To, silence), F > 0, To < 30000 ), Got),
	assertion(Got == Silences).

:- end_tests(editor_plan).

% steps(+From, +To): the host's steps from From to To (ms) on the 40 ms grid.
steps(From, To) :-
	with_output_to(string(_),
		       forall(between(From, To, T),
			      (   T mod 40 =:= 0
			      ->  ignore(main_step(T, _))
			      ;   true
			      ))).

:- begin_tests(live_replay, [cleanup(forget_meeting)]).

% Realtime drops the document's speech at init; the replay (the live
% source) gives each start and stop at the first step at or after it.
test(speech_comes_at_its_time_not_before,
     [forall(member(Start-Stop-Last-Heard,
		    [ 2000-6000-1960-[],
		      2000-6000-2000-[start(2000)],
		      2010-6000-2000-[],
		      2010-6000-2040-[start(2010)],
		      2000-6000-6000-[start(2000), stop(6000)] ]))]) :-
	with_mode(realtime,
		  ( meeting_only(8000, [a-Start-Stop]),
		    assertion(\+ start_speaking(_, _)),
		    steps(0, Last),
		    findall(H, ( start_speaking(T, a), H = start(T)
			       ; stop_speaking(T, a), H = stop(T) ), Got) )),
	assertion(Got == Heard).

test(realtime_follows_the_replayed_speech) :-
	with_mode(realtime,
		  ( meeting_only(12000, [a-2000-10000]),
		    directed(Shots) )),
	once(member(From-10011, Shots)),
	assertion(From >= 2700),
	assertion(From =< 2800).

% Live, a silence goes to the overview once it has lasted the silence
% time (2.5 s after a's last words), not before, and the next speaker is
% followed; in realtime the stops come as the replay adds them.
test(live_silence_goes_to_the_overview_after_the_silence_time,
     [forall(member(Mode, [half_realtime, realtime]))]) :-
	with_mode(Mode,
		  ( meeting_only(30000, [a-1000-8000, b-20000-28000]),
		    directed(Shots) )),
	assertion(on_air(Shots, 10000, 10011)),
	assertion(on_air(Shots, 11000, 3)),
	assertion(on_air(Shots, 19000, 3)),
	assertion(on_air(Shots, 21500, 10012)).

test(no_speech_of_an_earlier_meeting) :-
	with_mode(realtime,
		  ( meeting_only(8000, [a-2000-6000]),
		    meeting_only(8000, []),
		    steps(0, 7960) )),
	assertion(\+ start_speaking(_, _)).

test(other_modes_read_the_document_not_the_replay,
     [forall(member(Mode, [offline, half_realtime]))]) :-
	with_mode(realtime, meeting_only(8000, [b-1000-3000])),
	with_mode(Mode,
		  ( meeting_only(8000, [a-2000-6000]),
		    steps(0, 7960) )),
	findall(P-T, start_speaking(T, P), Starts),
	assertion(Starts == [a-2000]).

:- end_tests(live_replay).
