% Tests of fixed, moving and silverscreen virtual cameras. Loaded after the
% rule base, tests/fixtures/rules_cameras/config.pl and helpers.pl.

% Heads of Person on Camera, one per grid point: Xs from time 0 on, MinY fixed.
rb_heads(Camera, Person, Xs, MinY) :-
    forall(nth0(I, Xs, X),
           ( T is I * 40,
             assertz(head(T, Camera, 1, X, MinY, X, MinY, X, MinY, Person)) )).

% Ratio 2, shift 0, crop 0.8 x 0.6, past and future one grid point, lag two
% grid points, a tiny threshold, weight 1.
rb_moving_setup(Xs) :-
    rb_moving_setup(Xs, 80).

rb_moving_setup(Xs, Lag) :-
    rb_reset,
    rb_given([camera(1, 720, 576), person(b),
              rule_configuration_dynamic(s_mode, offline),
              rule_configuration(s_moving_virtual_cameras, 2, 0, 0, 0.8, 0.6,
                                 40, 40, Lag, 0.0001, 1)]),
    length(Xs, N),
    End is (N - 1) * 40,
    user:retractall(end(_)), user:assertz(end(End)),
    rb_heads(1, b, Xs, 200),
    rb_quiet(init_virtual_cameras).

rb_moves(Moves) :-
    findall(T-CX-CY, moving_virtual_camera(T, 1, 201, 2, CX, CY, 0.8, 0.6), Moves0),
    reverse(Moves0, Moves).

:- begin_tests(virtual_camera_numbers, [setup(rb_reset), cleanup(rb_reset)]).

test(moving_ids) :-
    moving_virtual_camera_id(a, 200),
    moving_virtual_camera_id(b, 201),
    moving_virtual_camera_id(f, 205),
    \+ moving_virtual_camera_id(g, _),
    \+ moving_virtual_camera_id(anna, _),
    \+ moving_virtual_camera_id(7, _),
    virtual_camera_number(3, 201, 30201).

test(kinds_by_number, nondet) :-
    rb_reset,
    rb_given([camera(1, 720, 576), virtual_camera(1, 201, 2, 360, 288),
              virtual_camera(1, 2, 2, 360, 288)]),
    is_moving_virtual_camera(10201),
    \+ is_moving_virtual_camera(10002),
    \+ is_moving_virtual_camera(201),
    is_silverscreen_camera(20400),
    is_silverscreen_camera(10499),
    \+ is_silverscreen_camera(10500),
    \+ is_silverscreen_camera(-1).

    % The kind of a view is its VirtualId, camera 0's views (numbers below
    % 10000) included; a physical camera is no view, whatever its number.
test(kinds_of_camera_zero_views) :-
    rb_reset,
    rb_given([camera(0, 720, 576), camera(450, 720, 576),
              virtual_camera(0, 201, 2, 360, 288), virtual_camera(0, 400, 1, 0, 0),
              virtual_camera(0, 11, 2, 360, 288)]),
    is_moving_virtual_camera(201),
    \+ is_moving_virtual_camera(11),
    \+ is_moving_virtual_camera(0),
    is_silverscreen_camera(400),
    \+ is_silverscreen_camera(201),
    \+ is_silverscreen_camera(450),
    \+ is_silverscreen_camera(0).

    % The screen view of camera 0 scores around camera 0's slide changes.
test(screen_of_camera_zero_scores_slides, true(abs(Value - 0.99) < 1.0e-9)) :-
    rb_reset,
    rb_given([camera(0, 720, 576), camera(1, 720, 576),
              rule_configuration(s_silverscreen_virtual_cameras, 1.3333),
              rule_configuration(c_past_slide_exp, 2000),
              silverscreen(0, 0, 10, 10, 700, 10, 700, 560, 10, 560),
              slide(3000, 0)]),
    init_silverscreen_virtual_cameras(_),
    rb_cameras(Cameras),
    assertion(Cameras == [0, 1, 400, -1]),
    add_camera_rule(c_past_slide_exp, 3000, 400, Value).

    % A source that gives no picture size has Width and Height 0: views of
    % it, fixed or silverscreen, would divide by its size, so it has none.
test(no_views_without_picture_size, true(Cameras == [1, 2, 3, 10007, -1])) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 0, 0), camera(3, 720, 0),
              rule_configuration(s_fixed_virtual_cameras, 1, 7, 2, 360, 288),
              rule_configuration(s_fixed_virtual_cameras, 2, 7, 2, 360, 288),
              rule_configuration(s_fixed_virtual_cameras, 3, 7, 2, 360, 288),
              rule_configuration(s_silverscreen_virtual_cameras, 1.3333),
              rule_configuration_dynamic(s_mode, offline),
              silverscreen(0, 2, 10, 10, 700, 10, 700, 560, 10, 560)]),
    rb_quiet(init_virtual_cameras),
    rb_cameras(Cameras).

test(fixed_cameras_join_universe, true(Cameras == [1, 10007, 10003, -1])) :-
    rb_reset,
    rb_given([camera(1, 720, 576),
              rule_configuration(s_fixed_virtual_cameras, 1, 7, 2, 360, 288),
              rule_configuration(s_fixed_virtual_cameras, 1, 3, 3, 100, 100)]),
    rb_quiet(init_virtual_cameras),
    rb_cameras(Cameras).

:- end_tests(virtual_camera_numbers).

:- begin_tests(moving_virtual_cameras, [setup(rb_reset), cleanup(rb_reset)]).

test(still_head_keeps_camera_where_it_is, true(Moves == [0-300-200])) :-
    rb_moving_setup([300, 300, 300, 300, 300, 300]),
    rb_moves(Moves).

test(follows_head_part_of_the_way_per_step,
     true(Moves == [0-300-200, 80-400-200, 120-450-200])) :-
    rb_moving_setup([300, 300, 300, 300, 500, 500, 500, 500]),
    rb_moves(Moves).

% Lag ms ahead of the last heads there is no position to look at: the view
% stays where it is rather than dividing by an empty count.
test(no_position_ahead_keeps_camera, true(Moves == [0-300-200, 40-400-200])) :-
    rb_moving_setup([300, 300, 500, 500]),
    rb_moves(Moves).

% A lag of no whole number of steps looks ahead to the nearest grid point
% (100 ms at 40 ms: 120 ms ahead), where the positions are, and moves
% Step / Lag of the way there per step.
test(lag_off_the_grid_looks_at_the_nearest_grid_point,
     true(Moves == [0-300-200, 40-380-200, 80-428-200, 120-457-200])) :-
    rb_moving_setup([300, 300, 300, 300, 500, 500, 500, 500], 100),
    rb_moves(Moves).

test(clamped_at_the_edges,
     true(Moves == [0-180-200])) :-
    rb_moving_setup([10, 10, 10, 10]),
    rb_moves(Moves).

test(clamped_at_right_edge, true(Last == 540)) :-
    rb_moving_setup([400, 400, 400, 715, 715, 715, 715, 715]),
    rb_moves(Moves),
    last(Moves, _-Last-_).

test(takes_position_at_its_times) :-
    rb_moving_setup([300, 300, 300, 300, 500, 500, 500, 500]),
    virtual_camera(1, 201, 2, 300, 200),
    virtual_camera_size(1, 201, 0.8, 0.6),
    set_virtual_camera_time(80),
    findall(X, virtual_camera(1, 201, _, X, _), Xs), Xs == [400],
    set_virtual_camera_time(100),
    findall(X, virtual_camera(1, 201, _, X, _), Xs2), Xs2 == [400],
    camera(10201, CX, CY, W, H, 1, 201),
    [CX, CY, W, H] == [220, 56, 360, 288],
    set_virtual_camera_time(0),
    findall(X, virtual_camera(1, 201, _, X, _), Xs3), Xs3 == [300].

test(no_moving_camera_without_mode) :-
    rb_moving_setup([300, 300]),
    user:retractall(rule_configuration_dynamic(s_mode, _)),
    rb_quiet(init_virtual_cameras),
    \+ moving_virtual_camera(_, _, _, _, _, _, _, _),
    \+ virtual_camera(_, _, _, _, _).

test(realtime_computes_per_step, true(Moves == [0-300-200, 80-400-200, 120-450-200])) :-
    rb_moving_setup([300, 300, 300, 300, 500, 500, 500, 500]),
    user:retractall(rule_configuration_dynamic(s_mode, _)),
    user:assertz(rule_configuration_dynamic(s_mode, realtime)),
    rb_quiet(init_virtual_cameras),
    \+ moving_virtual_camera(_, _, _, _, _, _, _, _),
    forall(between(0, 7, I), (T is I * 40, init_moving_virtual_cameras(T))),
    rb_moves(Moves).

% The walk over the grid per camera and person places the views exactly as
% the computation for one grid point at a time does.
test(walk_equals_per_step_computation) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576), person(a), person(b),
              rule_configuration_dynamic(s_mode, offline),
              rule_configuration(s_moving_virtual_cameras, 2, 0, 0.5, 0.8, 0.6,
                                 120, 80, 160, 0.00001, 2)]),
    user:retractall(end(_)), user:assertz(end(4000)),
    set_random(seed(5)),
    forall(member(C-P, [1-b, 2-a, 2-b]),
           ( X0 is random(700), rb_random_walk(0, C, P, X0) )),
    rb_quiet(init_virtual_cameras),
    findall(m(T, C, V, R, X, Y), moving_virtual_camera(T, C, V, R, X, Y, _, _), Walked0),
    msort(Walked0, Walked),
    length(Walked, N),
    assertion(N > 10),
    user:retractall(moving_virtual_camera(_, _, _, _, _, _, _, _)),
    forall(grid_time(T), init_moving_virtual_cameras(T)),
    findall(m(T, C, V, R, X, Y), moving_virtual_camera(T, C, V, R, X, Y, _, _), Stepped0),
    msort(Stepped0, Stepped),
    assertion(Walked == Stepped).

% Skipping the grid points where no view moves leaves the views, and their
% order, as replacing at every grid point does.
test(still_points_leave_the_views) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576), person(a), person(b),
              rule_configuration_dynamic(s_mode, offline),
              rule_configuration(s_fixed_virtual_cameras, 1, 11, 2, 180, 288),
              rule_configuration(s_moving_virtual_cameras, 2, 0, 0.5, 0.8, 0.6,
                                 120, 80, 160, 0.00001, 2)]),
    user:retractall(end(_)), user:assertz(end(4000)),
    set_random(seed(9)),
    forall(member(C-P, [1-b, 2-a, 2-b]),
           ( X0 is random(700), rb_random_walk(0, C, P, X0) )),
    rb_quiet(init_virtual_cameras),
    findall(T, grid_time(T), Times),
    include([T]>>( \+ moving_virtual_camera(T, _, _, _, _, _, _, _) ), Times, Still),
    assertion(Still \== []),
    rb_views_after(set_virtual_camera_time, Times, Skipping),
    rb_views_after([T]>>( ( T =:= 0 -> set_virtual_camera_time(T) ; replace_moving_views(T) ) ),
                   Times, Replacing),
    assertion(Skipping == Replacing).

rb_views_after(Goal, Times, Views) :-
    foldl([T, V0, [T-V|V0]]>>( call(Goal, T),
                               findall(v(P, I, R, X, Y), virtual_camera(P, I, R, X, Y), V) ),
          Times, [], Views).

rb_random_walk(T, C, P, X) :-
    (   T =< 4200
    ->  (   random(R), R < 0.1
        ->  true
        ;   Y is 100 + random(50),
            user:assertz(head(T, C, 1, X, Y, X, Y, X, Y, P))
        ),
        X1 is max(0, min(719, X + random(61) - 30)),
        T1 is T + 40,
        rb_random_walk(T1, C, P, X1)
    ;   true
    ).

    % Heads on a camera without a picture size move no view there.
test(no_moving_camera_without_picture_size, true(Moves == [])) :-
    rb_moving_setup([300, 300, 300, 300, 500, 500, 500, 500]),
    user:retractall(camera(_, _, _)),
    user:assertz(camera(1, 0, 0)),
    rb_quiet(init_virtual_cameras),
    rb_moves(Moves).

:- end_tests(moving_virtual_cameras).

:- begin_tests(filtered_head_positions, [setup(rb_reset), cleanup(rb_reset)]).

% The running sums must give what the plain window walk gives, at the ends
% of the meeting too, with gaps in the observations.
test(precomputed_equal_to_window_walk) :-
    rb_reset,
    rb_given([camera(1, 720, 576), camera(2, 720, 576),
              rule_configuration(s_moving_virtual_cameras, 2, 0, 0, 1, 1,
                                 200, 120, 80, 0.001, 1)]),
    user:retractall(end(_)), user:assertz(end(2000)),
    set_random(seed(7)),
    forall(between(-10, 60, I),
           ( T is I * 40,
             forall(member(C-P, [1-a, 2-a, 2-b]),
                    ( random(R),
                      (   R < 0.3
                      ->  true
                      ;   X is random(700), Y is random(500),
                          user:assertz(head(T, C, 1, X, 0, 0, Y, 0, 0, P))
                      ) )) )),
    rb_quiet(generate_head_full_positions_static),
    forall(( member(C-P, [1-a, 2-a, 2-b]), member(D-W, [1-120, -1-200]),
             between(0, 50, I), T is I * 40 ),
           ( head_full_positions(T, D, W, C, P, Positions),
             (   head_full_positions_mean(Positions, X, Y)
             ->  head_full_positions_static(T, D, W, C, P, (SX, SY)),
                 assertion(abs(SX - X) < 1.0e-9),
                 assertion(abs(SY - Y) < 1.0e-9)
             ;   assertion(\+ head_full_positions_static(T, D, W, C, P, _))
             ) )).

test(window_covers_ceiling_of_grid_points, true(N == 13)) :-
    rb_reset,
    forall(between(0, 20, I), (T is I * 40, user:assertz(head(T, 1, 1, I, 0, 0, I, 0, 0, a)))),
    head_full_positions(0, 1, 520, 1, a, Positions),
    length(Positions, N).

:- end_tests(filtered_head_positions).

:- begin_tests(silverscreen_virtual_cameras, [setup(rb_reset), cleanup(rb_reset)]).

test(later_observation_wins) :-
    rb_reset,
    rb_given([camera(2, 720, 576), rule_configuration_dynamic(s_mode, offline),
              rule_configuration(s_silverscreen_virtual_cameras, 1.333),
              silverscreen(100, 2, 10, 10, 300, 12, 298, 200, 12, 198),
              silverscreen(900, 2, 20, 20, 310, 22, 308, 210, 22, 208)]),
    rb_quiet(init_virtual_cameras),
    findall(V, virtual_camera(2, V, _, _, _), Vs), Vs == [400],
    virtual_camera(2, 400, 1, 0, 0),
    findall(P, perspective_virtual_camera(20400, P, _, _, _, _, _, _, _, _), Ps), Ps == [20],
    perspective_virtual_camera(20400, 20, 20, 310, 22, 308, 210, 22, 208, 1.333),
    rb_cameras(Cameras), Cameras == [2, 20400, -1].

test(not_configured_no_camera) :-
    rb_reset,
    rb_given([camera(2, 720, 576), rule_configuration_dynamic(s_mode, offline),
              silverscreen(100, 2, 10, 10, 300, 12, 298, 200, 12, 198)]),
    rb_quiet(init_virtual_cameras),
    \+ virtual_camera(_, _, _, _, _).

:- end_tests(silverscreen_virtual_cameras).
