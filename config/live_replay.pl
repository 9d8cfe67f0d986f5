% A live source of speech for realtime runs on a recorded meeting. In
% realtime mode the rule base drops the document's observations at init:
% live, they come step by step from a source. This file is that source for
% the speech of a recording: it keeps the document's start and stop of
% speaking from init's drop and adds each one, as the rule base's own
% start_speaking/2 or stop_speaking/2 fact, at the first step at or after
% its time, so realtime mode hears the meeting as a microphone would give
% it, never ahead of time. Consult it after the configuration:
%   avdirector -input meeting.xml -output out.xml -built_in 0 \
%       -prolog config/tuned.pl -prolog realtime_mode.pl \
%       -prolog config/live_replay.pl -prolog meeting.layout.pl
% In the other modes it does nothing: there the import reads the speech.

:- multifile
	custom_real_time_generate/1, realtime_event_kind/1, custom_init/0.
:- dynamic
	custom_real_time_generate/1, realtime_event_kind/1, custom_init/0.

% Init drops the kinds realtime_event_kind/1 lists; asking for them first
% keeps the speech (at the first of init's drops; the rest of init, after
% the import drops again, marks the speech kept as this run's).
:- asserta((realtime_event_kind(_) :- live_replay_keep, fail)).

custom_init :-
	(   test_mode([realtime])
	->  true
	;   nb_setval(live_replay_marks, [])
	),
	nb_setval(live_replay_state, running).

% Each step, before anything else of the step: the speech up to the step.
custom_real_time_generate(Time) :-
	test_mode([realtime]),
	live_replay_add(Time).

%! live_replay_keep is det.
%
%  At the first drop of an init: the document's speaking events, as
%  Time-Kind-Person in time order (a stop before a start at one time), for
%  the replay; the persons renamed as the import renames them. Later drops
%  of the same init find them gone and keep what was kept.
live_replay_keep :-
	(   nb_current(live_replay_state, kept)
	->  true
	;   test_mode([realtime])
	->  findall(T-Kind-Person,
		    ( live_replay_kind(Event, Kind),
		      current_predicate(Event/2),
		      call(Event, T, Parameters),
		      integer(T),
		      get_parameter(Parameters, person, Name),
		      person_translate(Name, Person) ),
		    Marks0),
	    msort(Marks0, Marks),
	    nb_setval(live_replay_marks, Marks),
	    nb_setval(live_replay_state, kept)
	;   nb_setval(live_replay_marks, [])
	).

live_replay_kind(event_stop_speaking, 0).
live_replay_kind(event_start_speaking, 1).

%! live_replay_add(+Time) is det.
%
%  Adds the kept speech whose time is not after Time and forgets it.
live_replay_add(Time) :-
	(   nb_current(live_replay_marks, Marks0),
	    Marks0 = [T0-_-_|_],
	    T0 =< Time
	->  live_replay_due(Marks0, Time, Marks),
	    nb_setval(live_replay_marks, Marks)
	;   true
	).

live_replay_due([], _, []).
live_replay_due([T-Kind-Person|Marks0], Time, Marks) :-
	(   T =< Time
	->  (   Kind =:= 1
	    ->  assertz(start_speaking(T, Person))
	    ;   assertz(stop_speaking(T, Person))
	    ),
	    live_replay_due(Marks0, Time, Marks)
	;   Marks = [T-Kind-Person|Marks0]
	).
