% Tests of the output effects. The history and camera facts are set up by
% hand; the camera universe, the output history queries and the head
% position come from the rest of the rule base when it is loaded, else from
% the small stand-ins below (written to the same contract).

:- dynamic camera/3, step/1, begin/1, end/1, output/3, virtual_camera/5,
	virtual_camera_size/4, perspective_virtual_camera/10, model_state/1,
	person/1, head/10, last_output_actual/3, temp_configuration/2.
:- dynamic rule_configuration/1, rule_configuration/2, rule_configuration/3,
	rule_configuration/4, rule_configuration/5, rule_configuration/6,
	rule_configuration/10, rule_configuration/11,
	rule_configuration_dynamic/2, rule_configuration_dynamic/3,
	fixed_parent_camera/2, fixed_person_translate/2, fixed_visible/3,
	fixed_visibility_regarding_state/4.

:- op(700, xfx, =~).
:- prolog_load_context(directory, Dir), assertz(output_test_dir(Dir)).

	% Numeric list comparison.
A =~ B :-
	maplist([X, Y]>>(abs(X - Y) < 1.0e-9), A, B).

:- if(\+ current_predicate(output_rule/5)).
:- ensure_loaded(output).
:- endif.

:- if(\+ current_predicate(pred_last_output/4)).
camera(C, 0, 0, W, H, C, 1) :-
	camera(C, W, H).
camera(N, X, Y, VW, VH, P, V) :-
	virtual_camera(P, V, R, CX, CY),
	camera(P, W, H),
	N is P * 10000 + V,
	X is CX - W / 2 / R,
	Y is CY - H / 2 / R,
	VW is W / R,
	VH is H / R.
camera(-1, -1, -1, -1, -1, -1, -1).
is_virtual_camera(C, P) :-
	camera(C, _, _, _, _, P, _),
	P =\= C.
parent_camera(C, P) :-
	(   fixed_parent_camera(C, P0)
	->  P = P0
	;   is_virtual_camera(C, P)
	).
pred_last_output(T, Camera, Previous, Duration) :-
	pred_last_output_parameters(T, Camera, Previous, Duration, _).
pred_last_output_parameters(T, Camera, Previous, Duration, Parameters) :-
	once(( output(A, C, LP), A =< T )),
	(   C \== Camera
	->  Previous = C, Duration = 0, Parameters = LP
	;   once(( output(G, Previous, Parameters), G =< A, Previous \== C )),
	    aggregate_all(min(K), ( output(K, C, _), K > G, K =< A ), K0),
	    Duration is T - K0
	).
:- endif.

:- if(\+ current_predicate(future_past_person_position/5)).
future_past_person_position(T, Person, Camera, X, Y) :-
	findall(CX-CY, head(T, Camera, _, CX, CY, _, _, _, _, Person), Ps),
	Ps \== [],
	length(Ps, N),
	aggregate_all(sum(A), member(A-_, Ps), SX),
	aggregate_all(sum(B), member(_-B, Ps), SY),
	X is SX / N,
	Y is SY / N.
:- endif.

	% Forget every fact a test may have left behind.
output_test_reset :-
	forall(member(G, [camera(_, _, _), step(_), begin(_), end(_), output(_, _, _),
			  virtual_camera(_, _, _, _, _), virtual_camera_size(_, _, _, _),
			  perspective_virtual_camera(_, _, _, _, _, _, _, _, _, _),
			  model_state(_), person(_), head(_, _, _, _, _, _, _, _, _, _),
			  last_output_actual(_, _, _), temp_configuration(_, _),
			  rule_configuration(_), rule_configuration(_, _),
			  rule_configuration(_, _, _), rule_configuration(_, _, _, _),
			  rule_configuration(_, _, _, _, _), rule_configuration(_, _, _, _, _, _),
			  rule_configuration(_, _, _, _, _, _, _, _, _, _),
			  rule_configuration(_, _, _, _, _, _, _, _, _, _, _),
			  rule_configuration_dynamic(_, _), rule_configuration_dynamic(_, _, _),
			  fixed_parent_camera(_, _), fixed_visible(_, _, _),
			  fixed_visibility_regarding_state(_, _, _, _)]),
	       retractall(G)).

	% Output facts go newest first, as the history keeps them; list them
	% oldest first.
	% Two cameras of 2000 x 1000 and an overview camera 3 of 1000 x 500, a
	% 40 ms grid, and the given facts.
output_test_world(Facts) :-
	output_test_reset,
	maplist(assertz, [camera(1, 2000, 1000), camera(2, 2000, 1000), camera(3, 1000, 500),
			  step(40), begin(0), end(600000),
			  rule_configuration(s_person_visible_window, 40, 40)]),
	forall(member(F, Facts),
	       (   F = output(_, _, _)
	       ->  asserta(F)
	       ;   assertz(F)
	       )).

	% Facts are changed here, in user: a test body runs in a module of its
	% own, where assert would make a private predicate.
output_test_state(State) :-
	retractall(model_state(_)),
	assertz(model_state(State)).

output_test_order(Rules) :-
	findall(R, output_rule_order(R), Rules).

	% The answer of the whole pipeline at T for Camera.
output_test_answer(T, Camera, Evaluations, Out) :-
	output_test_order(Rules),
	once(evaluate_output_step(T, Camera, [], Out, Rules, Evaluations)).

	% Records an answer the way insert_output does: only a change counts.
output_test_record(T, Camera, Out) :-
	(   once(( output(A, C, P), A =< T )), C == Camera, P == Out
	->  true
	;   asserta(output(T, Camera, Out))
	).

	% Names equal, values equal as numbers where both are numbers.
output_test_same([], []).
output_test_same([(N, V)|Ps], [(N1, V1)|Qs]) :-
	N == N1,
	(   number(V), number(V1)
	->  abs(V - V1) < 1.0e-9
	;   V == V1
	),
	output_test_same(Ps, Qs).

output_test_value(List, Name, Value) :-
	memberchk((Name, Value), List).

	% The text the host reads back for each value (write/1 form).
output_test_texts(List, Texts) :-
	findall(N=S, ( member((N, V), List), format(string(S), "~w", [V]) ), Texts).

	% The host asserts the built-in text clause by clause, cutting it at
	% every line that starts with a lower-case letter. Each cut piece must be
	% exactly one clause, or the rest of a piece would be lost silently; what
	% comes before the first piece joins the previous file's last clause, so
	% it may hold comments only.
output_pieces(File, Head, Pieces) :-
	read_file_to_string(File, Text, []),
	split_string(Text, "\n", "", Lines),
	output_group_lines(Lines, HeadLines, Groups),
	atomic_list_concat(HeadLines, '\n', Head),
	findall(P, ( member(G, Groups), atomic_list_concat(G, '\n', P) ), Pieces).

output_group_lines([], [], []).
output_group_lines([L|Ls], Head, Groups) :-
	output_group_lines(Ls, Head0, Groups0),
	(   sub_atom(L, 0, 1, _, C), char_type(C, lower), C @>= a, C @=< z
	->  Head = [],
	    Groups = [[L|Head0]|Groups0]
	;   Head = [L|Head0],
	    Groups = Groups0
	).

output_terms(Text, Terms) :-
	setup_call_cleanup(open_string(Text, In), output_read_all(In, Terms), close(In)).

output_read_all(In, Terms) :-
	read_term(In, T, []),
	(   T == end_of_file
	->  Terms = []
	;   Terms = [T|Ts],
	    output_read_all(In, Ts)
	).

:- begin_tests(output_layout).

test(every_piece_is_one_clause) :-
	output_test_dir(Dir),
	atom_concat(Dir, '/output.pl', File),
	output_pieces(File, Head, Pieces),
	assertion(output_terms(Head, [])),
	assertion(Pieces \== []),
	forall(member(P, Pieces),
	       ( output_terms(P, Terms),
		 assertion(length(Terms, 1)) )).

:- end_tests(output_layout).

:- begin_tests(output_pipeline, [setup(output_test_world([])), cleanup(output_test_reset)]).

test(order) :-
	output_test_order(Rules),
	assertion(Rules == [o_basic, o_summarization_fadeX, o_virtual_cameras_zooming_moving,
			    o_virtual_cameras_simple, o_pip_in_third_camera,
			    o_pip_background_camera, o_perspective_cameras_simple, o_logo,
			    o_summarization_fade_out, o_summarization_fade_in]).

test(only_basic, Out == [('Camera', 2)]) :-
	output_test_answer(0, 2, [(2, 1.0)], Out).

test(basic_replaces_input, Out == [('Camera', 1)]) :-
	evaluate_output_step(0, 1, [('Camera', 9), (x, y)], Out, [o_basic], []).

test(no_rules_keeps_input, Out == [(x, y)]) :-
	evaluate_output_step(0, 1, [(x, y)], Out, [], []).

test(ease) :-
	virtual_camera_position(0, A0),
	virtual_camera_position(0.5, A5),
	virtual_camera_position(1, A1),
	assertion([A0, A5, A1] =~ [0, 0.5, 1]).

:- end_tests(output_pipeline).

	% Camera 1 with its virtual camera 10002: ratio 2, centre (500, 250),
	% that is (0.25, 0.25) of the picture; a second one 10003 at (1500, 750).
output_test_zoom_world(Extra) :-
	output_test_world([virtual_camera(1, 2, 2, 500, 250), virtual_camera(1, 3, 4, 1500, 750),
			   rule_configuration(o_virtual_cameras_zooming_moving, 1000, 1, 1)
			  | Extra]).

zoom_of(Out, [Z, X, Y]) :-
	output_test_value(Out, zoomratio, Z),
	output_test_value(Out, zoomcenterx, X),
	output_test_value(Out, zoomcentery, Y).

:- begin_tests(output_zoom, [cleanup(output_test_reset)]).

test(zoom_in_at_the_cut) :-
	output_test_zoom_world([output(0, 1, [('Camera', 1)])]),
	output_test_answer(2000, 10002, [], Out),
	Out = [('Camera', 1), (effect2, zoom)|_],
	zoom_of(Out, V),
	assertion(V =~ [1, 0.5, 0.5]).

test(zoom_in_halfway) :-
	output_test_zoom_world([output(0, 1, [('Camera', 1)])]),
	output_test_answer(2000, 10002, [], Out0),
	output_test_record(2000, 10002, Out0),
	output_test_answer(2500, 10002, [], Out),
	zoom_of(Out, V),
	assertion(V =~ [1.5, 1/3, 1/3]).

test(zoom_in_settles_and_answers_stop) :-
	output_test_zoom_world([output(0, 1, [('Camera', 1)])]),
	forall(between(0, 60, I),
	       ( T is 2000 + 40 * I,
		 output_test_answer(T, 10002, [], Out),
		 output_test_record(T, 10002, Out) )),
	findall(T, output(T, 10002, _), Ts0),
	msort(Ts0, Ts),
	last(Ts, LastChange),
	assertion(LastChange == 3000),
	output(3000, 10002, Settled),
	assertion(Settled == [('Camera', 1), (effect2, zoom), (zoomratio, 2),
			      (zoomcenterx, 0.25), (zoomcentery, 0.25)]).

test(zoom_out_starts_from_the_view) :-
	output_test_zoom_world([output(0, 10002, [('Camera', 1)])]),
	output_test_answer(2000, 1, [], Out),
	Out = [('Camera', 1)|_],
	zoom_of(Out, V),
	assertion(V =~ [2, 0.25, 0.25]).

test(zoom_out_halfway) :-
	output_test_zoom_world([output(0, 10002, [('Camera', 1)]), output(2000, 1, [])]),
	output_test_answer(2500, 1, [], Out),
	zoom_of(Out, V),
	assertion(V =~ [1.5, 1/3, 1/3]).

test(zoom_out_ends_at_the_whole_picture, Out == [('Camera', 1)]) :-
	output_test_zoom_world([output(0, 10002, [('Camera', 1)]), output(2000, 1, [])]),
	output_test_answer(3000, 1, [], Out).

test(pan_halfway) :-
	output_test_zoom_world([output(0, 10002, [('Camera', 1)]), output(2000, 10003, [])]),
	output_test_answer(2500, 10003, [], Out),
	Out = [('Camera', 1)|_],
	zoom_of(Out, V),
	assertion(V =~ [3, 0.5, 0.5]).

% With o_pan_no_sweep, a pan that would pass over another close view of the
% camera (10004 at x 0.5, between 10002 at 0.25 and 10003 at 0.75) is a
% straight cut to the new view; a pan between neighbours stays a pan.
test(pan_across_another_view_is_a_cut,
     [forall(member(To-Sweeps, [3-true, 4-false]))]) :-
	output_test_zoom_world([virtual_camera(1, 4, 3, 1000, 500),
				rule_configuration(o_pan_no_sweep),
				output(0, 10002, [('Camera', 1)]), output(2000, 10003, [])]),
	Camera is 10000 + To,
	output_test_answer(2500, Camera, [], Out),
	zoom_of(Out, V),
	virtual_camera_percent(1, To, Ratio, X, Y),
	(   Sweeps == true
	->  assertion(V =~ [Ratio, X, Y])
	;   assertion(\+ V =~ [Ratio, X, Y])
	).

test(switches_off_give_the_plain_zoom) :-
	output_test_world([virtual_camera(1, 2, 2, 500, 250),
			   rule_configuration(o_virtual_cameras_zooming_moving, 1000, 0, 0),
			   output(0, 1, [('Camera', 1)])]),
	output_test_answer(2000, 10002, [], Out),
	zoom_of(Out, V),
	assertion(V =~ [2, 0.25, 0.25]).

test(first_output_is_not_zoomed, Out == [('Camera', 10002)]) :-
	output_test_zoom_world([]),
	output_test_answer(0, 10002, [], Out).

test(other_parent_is_a_plain_cut, Out == [('Camera', 2)]) :-
	output_test_zoom_world([output(0, 10002, [('Camera', 1)])]),
	output_test_answer(2000, 2, [], Out).

test(perspective_camera_is_no_zoom) :-
	output_test_zoom_world([virtual_camera(2, 400, 1, 0, 0),
				perspective_virtual_camera(20400, 200, 100, 1800, 100, 1800, 900, 200, 900, 1.5),
				rule_configuration(o_perspective_cameras_simple),
				output(0, 2, [('Camera', 2)])]),
	output_test_answer(2000, 20400, [], In),
	assertion(In = [('Camera', 2), ('EffectPCS1', 'PerspectivePCS1')|_]),
	assertion(\+ memberchk((effect2, _), In)),
	output_test_record(2000, 20400, In),
	output_test_answer(2500, 2, [], Out),
	assertion(Out == [('Camera', 2)]).

test(simple_rule_sees_the_parent) :-
	output_test_zoom_world([rule_configuration(o_virtual_cameras_simple),
				output(0, 1, [('Camera', 1)])]),
	output_test_answer(2500, 10002, [], Out),
	assertion(\+ memberchk(('EffectVCS1', _), Out)).

:- end_tests(output_zoom).

:- begin_tests(output_simple, [cleanup(output_test_reset)]).

test(zoom_and_crop) :-
	output_test_world([virtual_camera(1, 2, 2, 500, 250), virtual_camera_size(1, 2, 0.8, 0.6),
			   rule_configuration(o_virtual_cameras_simple)]),
	output_test_answer(0, 10002, [], Out),
	assertion(output_test_same(Out,
		[('Camera', 1), ('EffectVCS1', 'ZoomVCS1'), ('ZoomVCS1Ratio', 2),
		 ('ZoomVCS1CenterX', 0.25), ('ZoomVCS1CenterY', 0.25),
		 ('EffectVCS2', 'CropVCS2'), ('CropVCS2Left', 0.1), ('CropVCS2Top', 0.2),
		 ('CropVCS2Right', 0.9), ('CropVCS2Bottom', 0.8)])).

test(zoom_without_size, Out == [('Camera', 1), ('EffectVCS1', 'ZoomVCS1'), ('ZoomVCS1Ratio', 2),
				('ZoomVCS1CenterX', 0.25), ('ZoomVCS1CenterY', 0.25)]) :-
	output_test_world([virtual_camera(1, 2, 2, 500, 250),
			   rule_configuration(o_virtual_cameras_simple)]),
	output_test_answer(0, 10002, [], Out).

test(physical_camera_untouched, Out == [('Camera', 1)]) :-
	output_test_world([rule_configuration(o_virtual_cameras_simple)]),
	output_test_answer(0, 1, [], Out).

test(perspective_camera_left_to_its_rule, Out == [('Camera', 20400)]) :-
	output_test_world([virtual_camera(2, 400, 1, 0, 0),
			   perspective_virtual_camera(20400, 200, 100, 1800, 100, 1800, 900, 200, 900, 1.5),
			   rule_configuration(o_virtual_cameras_simple)]),
	output_test_answer(0, 20400, [], Out).

test(perspective) :-
	output_test_world([virtual_camera(2, 400, 1, 0, 0),
			   perspective_virtual_camera(20400, 200, 100, 1800, 100, 1800, 900, 200, 900, 1.5),
			   rule_configuration(o_perspective_cameras_simple)]),
	output_test_answer(0, 20400, [], Out),
	assertion(output_test_same(Out,
		[('Camera', 2), ('EffectPCS1', 'PerspectivePCS1'),
		 ('PerspectivePCS1X1', 0.1), ('PerspectivePCS1Y1', 0.1),
		 ('PerspectivePCS1X2', 0.9), ('PerspectivePCS1Y2', 0.1),
		 ('PerspectivePCS1X3', 0.9), ('PerspectivePCS1Y3', 0.9),
		 ('PerspectivePCS1X4', 0.1), ('PerspectivePCS1Y4', 0.9),
		 ('PerspectivePCS1AspectRatio', 1.5)])).

:- end_tests(output_simple).

	% Presentation state, camera 1 on air since 0 with a picture of its own.
output_test_presentation(Extra) :-
	output_test_world([model_state(presentation), output(0, 1, [('Camera', 1), (x, y)])|Extra]).

:- begin_tests(output_logo, [cleanup(output_test_reset)]).

test(two_logos_in_clause_order) :-
	output_test_presentation([rule_configuration(o_logo, 7, 0.9, 0.1, 0.2, 0.15),
				  rule_configuration(o_logo, 8, 0.1, 0.1, 0.25, 0.2)]),
	output_test_answer(40, 1, [], Out),
	assertion(Out == [('Camera', 1),
		('EffectL1', 'PIPL1'), ('PIPL1Camera', 7), ('PIPL1CenterX', 0.9),
		('PIPL1CenterY', 0.1), ('PIPL1RatioX', 0.2), ('PIPL1RatioY', 0.15),
		('PIPL1Transparent', 1),
		('EffectL2', 'PIPL2'), ('PIPL2Camera', 8), ('PIPL2CenterX', 0.1),
		('PIPL2CenterY', 0.1), ('PIPL2RatioX', 0.25), ('PIPL2RatioY', 0.2),
		('PIPL2Transparent', 1)]).

test(no_logo_outside_the_presentation, Out == [('Camera', 1)]) :-
	output_test_world([model_state(intro), rule_configuration(o_logo, 7, 0.9, 0.1, 0.2, 0.15)]),
	output_test_answer(40, 1, [], Out).

test(no_logo_on_the_empty_picture, Out == [('Camera', -1)]) :-
	output_test_presentation([rule_configuration(o_logo, 7, 0.9, 0.1, 0.2, 0.15)]),
	output_test_answer(40, -1, [], Out).

:- end_tests(output_logo).

:- begin_tests(output_fades, [cleanup(output_test_reset)]).

test(fade_out_repeats_the_last_picture) :-
	output_test_presentation([rule_configuration(o_summarization_fade_out, 2000)]),
	findall(F-Rest,
		( between(0, 55, I),
		  T is 4000 + 40 * I,
		  output_test_answer(T, -1, [], Out),
		  output_test_record(T, -1, Out),
		  (   append(Rest, [('Effect', 'Fade1'), ('Fade1Percent', F)|_], Out)
		  ->  true
		  ;   F = none, Rest = Out
		  ) ),
		Steps),
	findall(F, ( member(F-_, Steps), F \== none ), Fs),
	numlist(0, 49, Is),
	maplist([I, P]>>(P is 2 * I), Is, Expected),
	assertion(Fs == Expected),
	forall(( member(F-Rest, Steps), F \== none ), assertion(Rest == [('Camera', 1), (x, y)])),
	last(Steps, LastF-LastRest),
	assertion(LastF-LastRest == none-[('Camera', -1)]).

test(fade_out_is_no_fade_in) :-
	output_test_presentation([rule_configuration(o_summarization_fade_out, 2000),
				  rule_configuration(o_summarization_fade_in, 2000)]),
	forall(between(0, 3, I),
	       ( T is 4000 + 40 * I,
		 output_test_answer(T, -1, [], Out),
		 output_test_record(T, -1, Out) )),
	output_test_answer(4160, -1, [], Out),
	findall(F, member(('Fade1Percent', F), Out), Fs),
	assertion(Fs == [8]).

test(fade_out_pairs) :-
	output_test_presentation([rule_configuration(o_summarization_fade_out, 2000)]),
	output_test_answer(4000, -1, [], Out),
	output_test_texts(Out, Texts),
	assertion(Texts == ['Camera'="1", x="y", 'Effect'="Fade1", 'Fade1Percent'="0",
			    'Fade1Color'="0x00ffffff", 'AudioEffect'="AudioFade1",
			    'AudioFade1PercentBegin'="0", 'AudioFade1Percentend'="2"]),
	output_test_value(Out, 'Fade1Color', Colour),
	assertion(atom(Colour)).

test(fade_out_only_in_the_presentation, Out == [('Camera', -1)]) :-
	output_test_world([model_state(finish), output(0, 1, [('Camera', 1)]),
			   rule_configuration(o_summarization_fade_out, 2000)]),
	output_test_answer(4000, -1, [], Out).

test(fade_in_after_the_empty_picture) :-
	output_test_presentation([rule_configuration(o_summarization_fade_in, 1000),
				  output(1000, -1, [('Camera', -1)])]),
	output_test_answer(2000, 1, [], Out0),
	assertion(output_test_same(Out0,
		[('Camera', 1), ('Effect', 'Fade1'), ('Fade1Percent', 100),
		 ('Fade1Color', '0x00ffffff'), ('AudioEffect', 'AudioFade1'),
		 ('AudioFade1PercentBegin', 100), ('AudioFade1Percentend', 96)])),
	output_test_record(2000, 1, Out0),
	output_test_answer(2040, 1, [], Out1),
	assertion(output_test_value(Out1, 'Fade1Percent', 96)),
	assertion(output_test_value(Out1, 'AudioFade1Percentend', 92)),
	output_test_answer(3000, 1, [], Out2),
	assertion(Out2 == [('Camera', 1)]).

test(no_fade_in_without_an_empty_picture, Out == [('Camera', 2)]) :-
	output_test_presentation([rule_configuration(o_summarization_fade_in, 1000)]),
	output_test_answer(2000, 2, [], Out).

test(fadex_to_the_empty_picture) :-
	output_test_world([output(0, 1, [('Camera', 1)]),
			   rule_configuration(o_summarization_fadeX, 1000)]),
	output_test_answer(2000, -1, [], Out),
	assertion(Out == [('Camera', -1), (camera, 1), (effect1, fade), (fadepercent, 0),
			  (fadecolor, '0x00ffffff'), (audioeffect1, audiofade),
			  (audiofadepercentbegin, 0), (audiofadepercentend, 4)]).

test(fadex_from_the_empty_picture) :-
	output_test_world([output(0, -1, [('Camera', -1)]), output(2000, 1, [('Camera', 1)]),
			   rule_configuration(o_summarization_fadeX, 1000)]),
	output_test_answer(2960, 1, [], Out),
	assertion(output_test_same(Out,
		[('Camera', 1), (effect1, fade), (fadepercent, 4), (fadecolor, '0x00ffffff'),
		 (audioeffect1, audiofade), (audiofadepercentbegin, 4),
		 (audiofadepercentend, 0)])).

test(fadex_between_cameras_does_nothing, Out == [('Camera', 2)]) :-
	output_test_world([output(0, 1, [('Camera', 1)]),
			   rule_configuration(o_summarization_fadeX, 1000)]),
	output_test_answer(2000, 2, [], Out).

test(zero_duration_never_fades, Out == [('Camera', -1)]) :-
	output_test_presentation([rule_configuration(o_summarization_fadeX, 0),
				  rule_configuration(o_summarization_fade_out, 0)]),
	output_test_answer(4000, -1, [], Out).

:- end_tests(output_fades).

	% Camera 3 on air since 0; persons a and b seen in it at the given x.
output_test_third(Xa, Xb, Extra) :-
	output_test_world([rule_configuration(o_pip_in_third_camera), output(0, 3, [('Camera', 3)]),
			   person(a), person(b),
			   head(1000, 3, 1, Xa, 200, Xa, 200, Xa, 200, a),
			   head(1000, 3, 2, Xb, 200, Xb, 200, Xb, 200, b)|Extra]).

pip_pairs(Centre, [(effect4, stack), (stackcamera, 1000000), (effect5, basic), (basiccamera, 3),
		   (effect6, pip), (pipcamera, 1000000), (pipcenterx, Centre),
		   (pipcentery, '0.2'), (pipratio, '0.4')]).

:- begin_tests(output_pip_third, [cleanup(output_test_reset)]).

test(sides) :-
	forall(member(case(Xa, Xb, Camera, Expected),
		      [case(600, 900, 1, [('Camera', 1)|P2]),
		       case(600, 900, 2, [('Camera', 2), (effect3, hmirror)|P2]),
		       case(100, 400, 1, [('Camera', 1), (effect3, hmirror)|P8]),
		       case(100, 400, 2, [('Camera', 2)|P8]),
		       case(100, 900, 1, [('Camera', 1)]),
		       case(499, 500, 2, [('Camera', 2)])]),
	       ( pip_pairs(0.2, P2), pip_pairs(0.8, P8),
		 output_test_third(Xa, Xb, []),
		 output_test_answer(1000, Camera, [], Out),
		 assertion(output_test_same(Out, Expected)) )).

test(size_texts_are_atoms) :-
	output_test_third(600, 900, []),
	output_test_answer(1000, 1, [], Out),
	output_test_value(Out, pipcentery, Y),
	output_test_value(Out, pipratio, R),
	assertion((atom(Y), atom(R))).

test(uses_the_chosen_camera) :-
	output_test_third(600, 900, [virtual_camera(2, 2, 2, 500, 250),
				     rule_configuration(o_virtual_cameras_simple),
				     output(500, 20002, [('Camera', 2)])]),
	output_test_answer(1000, 20002, [], Out),
	assertion(memberchk((effect3, hmirror), Out)),
	assertion(memberchk((pipcenterx, 0.2), Out)).

test(staying_on_three_adds_nothing, Out == [('Camera', 3)]) :-
	output_test_third(600, 900, []),
	output_test_answer(1000, 3, [], Out).

test(nobody_seen_adds_nothing, Out == [('Camera', 1)]) :-
	output_test_world([rule_configuration(o_pip_in_third_camera), output(0, 3, [('Camera', 3)]),
			   person(a)]),
	output_test_answer(1000, 1, [], Out).

:- end_tests(output_pip_third).

	% Silverscreen camera 20400 of camera 2, with the background composition.
output_test_background(Extra) :-
	output_test_world([model_state(presentation), virtual_camera(2, 400, 1, 0, 0),
			   perspective_virtual_camera(20400, 200, 100, 1800, 100, 1800, 900, 200, 900, 1.5),
			   rule_configuration(o_pip_background_camera, 20400, 0.3, 0.5, 0.4, 0.4,
					      0.75, 0.5, 0.5, 0.5)|Extra]).

:- begin_tests(output_pip_background, [cleanup(output_test_reset)]).

test(composition) :-
	output_test_background([]),
	output_test_answer(1000, 1, [(20400, 0.4), (1, 0.6)], Out),
	assertion(output_test_same(Out,
		[('Camera', 1), ('EffectPBC1', 'StackPBC1'), ('StackPBC1Camera', 1000000),
		 ('EffectPBC2', 'BasicPBC2'), ('BasicPBC2Camera', 2),
		 ('EffectPBC3', 'PerspectivePBC3'),
		 ('PerspectivePBC3X1', 0.1), ('PerspectivePBC3Y1', 0.1),
		 ('PerspectivePBC3X2', 0.9), ('PerspectivePBC3Y2', 0.1),
		 ('PerspectivePBC3X3', 0.9), ('PerspectivePBC3Y3', 0.9),
		 ('PerspectivePBC3X4', 0.1), ('PerspectivePBC3Y4', 0.9),
		 ('EffectPBC4', 'StackPBC4'), ('StackPBC4Camera', 1000001),
		 ('EffectPBC5', 'BasicPBC5'), ('BasicPBC5Camera', 1000002),
		 ('EffectPBC6', 'PIPPBC6'), ('PIPPBC6Camera', 1000001),
		 ('PIPPBC6CenterX', 0.3), ('PIPPBC6CenterY', 0.5),
		 ('PIPPBC6RatioX', 0.4), ('PIPPBC6RatioY', 0.4),
		 ('EffectPBC7', 'PIPPBC7'), ('PIPPBC7Camera', 1000000),
		 ('PIPPBC7CenterX', 0.75), ('PIPPBC7CenterY', 0.5),
		 ('PIPPBC7RatioX', 0.5), ('PIPPBC7RatioY', 0.5)])).

test(conditions) :-
	forall(member(case(State, Camera, Evaluations),
		      [case(intro, 1, [(20400, 0.4), (1, 0.6)]),
		       case(presentation, 1, [(1, 0.6)]),
		       case(presentation, 1, [(20400, 0.4), (3, 0.6)]),
		       case(presentation, 1, [(20400, 0.4), (4, 0.6)]),
		       case(presentation, 1, [(20400, 0.4), (-1, 0.6)]),
		       case(presentation, -1, [(20400, 0.4)])]),
	       ( output_test_background([]),
		 output_test_state(State),
		 output_test_answer(1000, Camera, Evaluations, Out),
		 assertion(Out == [('Camera', Camera)]) )).

:- end_tests(output_pip_background).
