	% Output effects: turn the chosen camera of a grid point into the answer
	% of main_step, a list of (Name, Value) pairs for the picture composer.
	% The rules run as a pipeline in output_rule_order/1 order; each one sees
	% the list the previous ones left. A virtual camera is never a source of
	% its own: it goes out as its parent camera plus a zoom, crop or
	% perspective effect. Names and values are read back as text downstream,
	% so capitalised names and '0x00ffffff' stay quoted atoms.

%! output_rule_order(?Rule) is nondet.
output_rule_order(o_basic).
output_rule_order(o_summarization_fadeX).
output_rule_order(o_virtual_cameras_zooming_moving).
output_rule_order(o_virtual_cameras_simple).
output_rule_order(o_pip_in_third_camera).
output_rule_order(o_pip_background_camera).
output_rule_order(o_perspective_cameras_simple).
output_rule_order(o_logo).
output_rule_order(o_summarization_fade_out).
output_rule_order(o_summarization_fade_in).

	% A rule that does not apply passes the list on unchanged; only the first
	% solution of a rule counts.

%! evaluate_output_step(+T, +Camera, +In, -Out, +Rules, +Evaluations) is det.
evaluate_output_step(T, Camera, In, Out, Rules, Evaluations) :-
	output_pipeline(Rules, T, Camera, In, Out, Evaluations).

	% Rules first, so that the end of the list is told apart by indexing.

%! output_pipeline(+Rules, +T, +Camera, +In, -Out, +Evaluations) is det.
output_pipeline([], _, _, Out, Out, _).
output_pipeline([Rule|Rules], T, Camera, In, Out, Evaluations) :-
	(   output_rule(Rule, T, Camera, In, Next, Evaluations)
	->  true
	;   Next = In
	),
	output_pipeline(Rules, T, Camera, Next, Out, Evaluations).

	% Relative geometry of a virtual camera: its ratio and its centre as
	% fractions of the parent's picture size.

%! virtual_camera_percent(?Parent, ?VirtualId, -Ratio, -RelX, -RelY) is nondet.
virtual_camera_percent(Parent, VirtualId, Ratio, RelX, RelY) :-
	virtual_camera(Parent, VirtualId, Ratio, CenterX, CenterY),
	camera(Parent, Width, Height),
	RelX is CenterX / Width,
	RelY is CenterY / Height.

%! virtual_camera_percent_rel(?Parent, ?VirtualId, -Ratio, -RelX, -RelY) is nondet.
virtual_camera_percent_rel(Parent, VirtualId, Ratio, RelX, RelY) :-
	virtual_camera_percent(Parent, VirtualId, Ratio, RelX, RelY).

%! output_pan_sweeps(+Parent, +From, +To) is semidet.
%
%  A pan of Parent's picture from the view From to the view To would pass
%  over the centre of another of its views (another person's close view):
%  its centre lies between theirs, left to right.
output_pan_sweeps(Parent, From, To) :-
	virtual_camera_percent(Parent, From, _, XA, _),
	virtual_camera_percent(Parent, To, _, XB, _),
	virtual_camera(Parent, Other, _, _, _),
	Other =\= From,
	Other =\= To,
	virtual_camera_percent(Parent, Other, _, XO, _),
	XO > min(XA, XB),
	XO < max(XA, XB),
	!.

	% Cosine ease: 0 at P = 0, 1 at P = 1, flat at both ends.

%! virtual_camera_position(+P, -A) is det.
virtual_camera_position(P, A) :-
	A is 1 - (cos(P * pi) + 1) / 2.

	% The camera the list shows so far.

%! output_list_camera(+List, -Camera) is semidet.
output_list_camera(List, Camera) :-
	memberchk(('Camera', Camera), List).

	% Parent and VirtualId as the camera universe gives them; a camera that
	% is not (or no longer) in the universe counts as physical.

%! output_camera_kind(+Camera, -Parent, -VirtualId) is det.
output_camera_kind(Camera, Parent, VirtualId) :-
	(   camera(Camera, _, _, _, _, Parent0, VirtualId0)
	->  Parent = Parent0,
	    VirtualId = VirtualId0
	;   Parent = Camera,
	    VirtualId = 1
	).

	% Shows a virtual camera through its parent: every ('Camera', D) pair
	% goes, the parent's pair is appended in front of the effect pairs.

%! output_replace_camera(+In, +Camera, +Parent, +Effects, -Out) is det.
output_replace_camera(In, Camera, Parent, Effects, Out) :-
	output_remove_camera(In, Camera, Rest),
	append(Rest, [('Camera', Parent)|Effects], Out).

%! output_remove_camera(+Pairs, +Camera, -Rest) is det.
output_remove_camera([], _, []).
output_remove_camera([Pair|Pairs], Camera, Rest) :-
	(   Pair = (Name, Value),
	    Name == 'Camera',
	    Value == Camera
	->  Rest = Rest1
	;   Rest = [Pair|Rest1]
	),
	output_remove_camera(Pairs, Camera, Rest1).

%! output_zoom_pairs(?Ratio, ?CenterX, ?CenterY, -Pairs) is det.
output_zoom_pairs(Ratio, CenterX, CenterY,
		[(effect2, zoom), (zoomratio, Ratio), (zoomcenterx, CenterX), (zoomcentery, CenterY)]).

	% Zoom from the whole picture (L = 0) to the virtual view (L = 1): the
	% centre moves so that the view's edges travel straight to their goal.

%! output_zoom_between(+L, +Ratio, +X, +Y, -Z, -CX, -CY) is det.
output_zoom_between(L, Ratio, X, Y, Z, CX, CY) :-
	Z is 1 + L * (Ratio - 1),
	N is L * Ratio / (L * (Ratio - 1) + 1),
	CX is (1 - N) * 0.5 + N * X,
	CY is (1 - N) * 0.5 + N * Y.

%! output_fade_pairs(?F, ?F1, -Pairs) is det.
output_fade_pairs(F, F1,
		[('Effect', 'Fade1'), ('Fade1Percent', F), ('Fade1Color', '0x00ffffff'),
		 ('AudioEffect', 'AudioFade1'), ('AudioFade1PercentBegin', F),
		 ('AudioFade1Percentend', F1)]).

	% Rules that look at the step's evaluations; every plain rule is tried
	% first.

%! output_rule(?Rule, +T, +Camera, +In, -Out, +Evaluations) is nondet.
output_rule(Rule, T, Camera, In, Out, _) :-
	output_rule(Rule, T, Camera, In, Out).
output_rule(o_pip_background_camera, _, _, In, Out, Evaluations) :-
	rule_configuration(o_pip_background_camera, B, C6x, C6y, R6x, R6y, C7x, C7y, R7x, R7y),
	perspective_virtual_camera(B, X1, Y1, X2, Y2, X3, Y3, X4, Y4, _),
	model_state(presentation),
	output_list_camera(In, D),
	D >= 0,
	memberchk((B, _), Evaluations),
	\+ ( member((E, _), Evaluations),
	     ( E < 0 ; E =:= 3 ; E =:= 4 ) ),
	parent_camera(B, G),
	camera(G, W, H),
	PX1 is X1 / W, PY1 is Y1 / H,
	PX2 is X2 / W, PY2 is Y2 / H,
	PX3 is X3 / W, PY3 is Y3 / H,
	PX4 is X4 / W, PY4 is Y4 / H,
	append(In,
		[('EffectPBC1', 'StackPBC1'), ('StackPBC1Camera', 1000000),
		 ('EffectPBC2', 'BasicPBC2'), ('BasicPBC2Camera', G),
		 ('EffectPBC3', 'PerspectivePBC3'),
		 ('PerspectivePBC3X1', PX1), ('PerspectivePBC3Y1', PY1),
		 ('PerspectivePBC3X2', PX2), ('PerspectivePBC3Y2', PY2),
		 ('PerspectivePBC3X3', PX3), ('PerspectivePBC3Y3', PY3),
		 ('PerspectivePBC3X4', PX4), ('PerspectivePBC3Y4', PY4),
		 ('EffectPBC4', 'StackPBC4'), ('StackPBC4Camera', 1000001),
		 ('EffectPBC5', 'BasicPBC5'), ('BasicPBC5Camera', 1000002),
		 ('EffectPBC6', 'PIPPBC6'), ('PIPPBC6Camera', 1000001),
		 ('PIPPBC6CenterX', C6x), ('PIPPBC6CenterY', C6y),
		 ('PIPPBC6RatioX', R6x), ('PIPPBC6RatioY', R6y),
		 ('EffectPBC7', 'PIPPBC7'), ('PIPPBC7Camera', 1000000),
		 ('PIPPBC7CenterX', C7x), ('PIPPBC7CenterY', C7y),
		 ('PIPPBC7RatioX', R7x), ('PIPPBC7RatioY', R7y)],
		Out).
output_rule(o_logo, _, _, In, Out, _) :-
	model_state(presentation),
	output_list_camera(In, D),
	D >= 0,
	findall(logo(LogoCamera, CenterX, CenterY, RatioX, RatioY),
		rule_configuration(o_logo, LogoCamera, CenterX, CenterY, RatioX, RatioY),
		Logos),
	Logos \== [],
	output_logo_pairs(Logos, 1, Pairs),
	append(In, Pairs, Out).

	% Logo n gives EffectLn = PIPLn and the PIPLn... parameters.

%! output_logo_pairs(+Logos, +N, -Pairs) is det.
output_logo_pairs([], _, []).
output_logo_pairs([logo(LogoCamera, CenterX, CenterY, RatioX, RatioY)|Logos], N,
		[(Effect, Pip), (CameraName, LogoCamera), (CenterXName, CenterX),
		 (CenterYName, CenterY), (RatioXName, RatioX), (RatioYName, RatioY),
		 (TransparentName, 1)|Pairs]) :-
	atomic_list_concat(['EffectL', N], Effect),
	atomic_list_concat(['PIPL', N], Pip),
	atomic_list_concat([Pip, 'Camera'], CameraName),
	atomic_list_concat([Pip, 'CenterX'], CenterXName),
	atomic_list_concat([Pip, 'CenterY'], CenterYName),
	atomic_list_concat([Pip, 'RatioX'], RatioXName),
	atomic_list_concat([Pip, 'RatioY'], RatioYName),
	atomic_list_concat([Pip, 'Transparent'], TransparentName),
	N1 is N + 1,
	output_logo_pairs(Logos, N1, Pairs).

	% The pipeline's rules. o_basic starts every list.

%! output_rule(?Rule, +T, +Camera, +In, -Out) is nondet.
output_rule(o_basic, _, Camera, _, [('Camera', Camera)]).

	% Fade between the empty picture and the previous camera over Duration
	% ms, in lower-case names.

output_rule(o_summarization_fadeX, T, _, In, Out) :-
	rule_configuration(o_summarization_fadeX, Duration),
	output_list_camera(In, D),
	pred_last_output(T, D, P, E),
	E < Duration,
	step(S),
	(   D =:= -1
	->  F is 100 * E / Duration,
	    F1 is min(100 * (E + S) / Duration, 100),
	    Pairs = [(camera, P)|Fade]
	;   P =:= -1
	->  F is 100 * (Duration - E) / Duration,
	    F1 is max(100 * (Duration - E - S) / Duration, 0),
	    Pairs = Fade
	),
	Fade = [(effect1, fade), (fadepercent, F), (fadecolor, '0x00ffffff'),
		(audioeffect1, audiofade), (audiofadepercentbegin, F), (audiofadepercentend, F1)],
	append(In, Pairs, Out).

	% Animated transitions between a camera and its virtual cameras; a
	% settled virtual camera becomes a plain zoom of its parent. A camera
	% with perspective corners is no zoom: it is left to the perspective
	% rule, which would otherwise find its parent here and never apply.

output_rule(o_virtual_cameras_zooming_moving, T, _, In, Out) :-
	rule_configuration(o_virtual_cameras_zooming_moving, Duration, ZoomSwitch, PanSwitch),
	output_list_camera(In, D),
	\+ perspective_virtual_camera(D, _, _, _, _, _, _, _, _, _),
	output_camera_kind(D, H, K),
	pred_last_output(T, D, P, E0),
	(   perspective_virtual_camera(P, _, _, _, _, _, _, _, _, _)
	->  E = Duration
	;   E = E0
	),
	output_camera_kind(P, I, X),
	(   E < Duration, D =\= H, P =:= I, I =:= H, ZoomSwitch =\= 0
	->  Q is E / Duration,
	    virtual_camera_position(Q, L),
	    virtual_camera_percent(H, K, M, VX, VY),
	    output_zoom_between(L, M, VX, VY, Z, CX, CY),
	    output_zoom_pairs(Z, CX, CY, Zoom),
	    output_replace_camera(In, D, H, Zoom, Out)
	;   E < Duration, D =:= H, P =\= I, I =:= D, ZoomSwitch =\= 0
	->  Q is 1 - E / Duration,
	    virtual_camera_position(Q, L),
	    virtual_camera_percent(I, X, M, VX, VY),
	    output_zoom_between(L, M, VX, VY, Z, CX, CY),
	    output_zoom_pairs(Z, CX, CY, Zoom),
	    append(In, Zoom, Out)
	;   E < Duration, D =\= H, P =\= I, H =:= I, D =\= P, PanSwitch =\= 0,
	    \+ ( rule_configuration(o_pan_no_sweep),
		  output_pan_sweeps(H, X, K) )
	->  Q is E / Duration,
	    virtual_camera_position(Q, L),
	    virtual_camera_percent(I, X, MP, XP, YP),
	    virtual_camera_percent(H, K, MD, XD, YD),
	    Z is (1 - L) * MP + L * MD,
	    CX is (1 - L) * XP + L * XD,
	    CY is (1 - L) * YP + L * YD,
	    output_zoom_pairs(Z, CX, CY, Zoom),
	    output_replace_camera(In, D, H, Zoom, Out)
	;   D =\= H
	->  virtual_camera_percent(H, K, M, VX, VY),
	    output_zoom_pairs(M, VX, VY, Zoom),
	    output_replace_camera(In, D, H, Zoom, Out)
	).

	% A virtual camera without perspective as zoom, plus a crop when the
	% camera has a crop size.

output_rule(o_virtual_cameras_simple, _, _, In, Out) :-
	rule_configuration(o_virtual_cameras_simple),
	output_list_camera(In, D),
	output_camera_kind(D, H, V),
	D =\= H,
	\+ perspective_virtual_camera(D, _, _, _, _, _, _, _, _, _),
	virtual_camera_percent(H, V, M, X, Y),
	Zoom = [('EffectVCS1', 'ZoomVCS1'), ('ZoomVCS1Ratio', M),
		('ZoomVCS1CenterX', X), ('ZoomVCS1CenterY', Y)|Crop],
	(   virtual_camera_size(H, V, SX, SY)
	->  Left is (1 - SX) / 2,
	    Top is (1 - SY) / 2,
	    Right is 1 - (1 - SX) / 2,
	    Bottom is 1 - (1 - SY) / 2,
	    Crop = [('EffectVCS2', 'CropVCS2'), ('CropVCS2Left', Left), ('CropVCS2Top', Top),
		    ('CropVCS2Right', Right), ('CropVCS2Bottom', Bottom)]
	;   Crop = []
	),
	output_replace_camera(In, D, H, Zoom, Out).

	% Leaving the overview camera 3: keep it as a picture-in-picture on the
	% side where nobody sits, mirrored when the new camera looks from the
	% other side. Uses the chosen camera, not the list's.

output_rule(o_pip_in_third_camera, T, Camera, In, Out) :-
	rule_configuration(o_pip_in_third_camera),
	(   parent_camera(Camera, C0)
	->  C = C0
	;   C = Camera
	),
	C =\= 3,
	pred_last_output(T, Camera, 3, _),
	findall(X, (person(Person), future_past_person_position(T, Person, 3, X, _)), Xs),
	Xs \== [],
	camera(3, W, _),
	Half is W / 2,
	(   forall(member(X, Xs), X >= Half)
	->  Centre = 0.2,
	    Mirror = 2
	;   forall(member(X, Xs), X < Half)
	->  Centre = 0.8,
	    Mirror = 1
	),
	(   C =:= Mirror
	->  Flip = [(effect3, hmirror)]
	;   Flip = []
	),
	append(Flip,
		[(effect4, stack), (stackcamera, 1000000), (effect5, basic), (basiccamera, 3),
		 (effect6, pip), (pipcamera, 1000000), (pipcenterx, Centre),
		 (pipcentery, '0.2'), (pipratio, '0.4')],
		Pairs),
	append(In, Pairs, Out).

	% A silverscreen camera as a perspective-corrected view of its parent.

output_rule(o_perspective_cameras_simple, _, _, In, Out) :-
	rule_configuration(o_perspective_cameras_simple),
	output_list_camera(In, D),
	output_camera_kind(D, H, _),
	D =\= H,
	parent_camera(D, G),
	perspective_virtual_camera(D, X1, Y1, X2, Y2, X3, Y3, X4, Y4, A),
	camera(G, W, Ht),
	PX1 is X1 / W, PY1 is Y1 / Ht,
	PX2 is X2 / W, PY2 is Y2 / Ht,
	PX3 is X3 / W, PY3 is Y3 / Ht,
	PX4 is X4 / W, PY4 is Y4 / Ht,
	output_replace_camera(In, D, G,
		[('EffectPCS1', 'PerspectivePCS1'),
		 ('PerspectivePCS1X1', PX1), ('PerspectivePCS1Y1', PY1),
		 ('PerspectivePCS1X2', PX2), ('PerspectivePCS1Y2', PY2),
		 ('PerspectivePCS1X3', PX3), ('PerspectivePCS1Y3', PY3),
		 ('PerspectivePCS1X4', PX4), ('PerspectivePCS1Y4', PY4),
		 ('PerspectivePCS1AspectRatio', A)],
		Out).

	% Cut to the empty picture: keep showing the last picture while it fades
	% out, so the answer repeats that picture's pairs.

output_rule(o_summarization_fade_out, T, _, In, Out) :-
	rule_configuration(o_summarization_fade_out, Duration),
	model_state(presentation),
	output_list_camera(In, D),
	D =:= -1,
	pred_last_output_parameters(T, -1, _, E, Q),
	E < Duration,
	step(S),
	F is 100 * E / Duration,
	F1 is min(100 * (E + S) / Duration, 100),
	output_fade_pairs(F, F1, Fade),
	append(Q, Fade, Out).

	% Back from the empty picture: fade in over Duration ms from the first
	% output after the latest empty one. While the empty picture is chosen
	% the list may still show the last picture fading out; that is no way
	% back, so the chosen camera has to be a picture too.

output_rule(o_summarization_fade_in, T, Camera, In, Out) :-
	rule_configuration(o_summarization_fade_in, Duration),
	model_state(presentation),
	Camera >= 0,
	output_list_camera(In, D),
	D >= 0,
	output_since_empty(T, Duration, J),
	J < Duration,
	step(S),
	F is 100 * (Duration - J) / Duration,
	F1 is max(100 * (Duration - J - S) / Duration, 0),
	output_fade_pairs(F, F1, Fade),
	append(In, Fade, Out).

	% J: how long the pictures after the latest empty one (before T) have
	% been on air, 0 when the empty one is the latest output. The history
	% is walked newest first and only as far back as Duration reaches: an
	% empty picture older than a picture shown Duration ago is no fade.

%! output_since_empty(+T, +Duration, -J) is semidet.
output_since_empty(T, Duration, J) :-
	Limit is T - Duration,
	Newer = newer(none),
	once(( output(Time, Camera, _),
	       Time < T,
	       (   Camera < 0
	       ->  true
	       ;   Time =< Limit
	       ->  true
	       ;   nb_setarg(1, Newer, Time),
		   fail
	       ) )),
	Camera < 0,
	arg(1, Newer, After),
	(   After == none
	->  J = 0
	;   J is T - After
	).
