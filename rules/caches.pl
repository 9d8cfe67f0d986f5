% The rule base's caches: engine-global values (nb_setval/2) that save
% repeating work the rules ask for again and again. Every key the rules use
% is named here, with what it holds, who sets it and who resets it.
%
%   Key                   Holds                                  Set by / reset by
%   av_run_start          run(Gen, Time, Camera, found(...)):    output_run_start/6;
%                         the latest output run asked for        kept
%   av_scoring_activities activities(T, Active, Idle) | none:    scoring_activities/1;
%                         a step's activities, read once         scoring
%   av_scoring_heads      heads(T, Gen) | none: the heads'       scoring_activities/1;
%                         generation at a step's scoring         scoring
%   av_step_activities    activities(T, Gen, Active, Idle):      kept_activities/3;
%                         the activities of the latest time      kept
%   av_speaking_table     table(StartsGen, StopsGen, Table):     speaking_table/1;
%                         the speaking facts as spans            kept
%   av_speaking_pinned    the spans a pass reads | none          with_move_sums/2; pass
%   av_move_sums          sums(Begin, Step, Count, Table) | none: build_move_sums/1;
%                         the prefix sums of the moves           pass
%   av_pass_rule_cameras  [(Rule-Person)-(Moving-Still), ...]    pass_rule_cameras/5;
%                         | none                                 pass
%   av_person_rules       the configured person rules | none     with_move_sums/2; pass
%   av_window_sums        memo(Time, Gen, [Key-Sums, ...]):      window_move_sums/5;
%                         the window sums of the latest time     kept
%   av_head_means         means(Time, Gen, [Key-Means, ...]):    mean_head_position/5;
%                         the head means of the latest time      kept
%   av_head_prefix        prefix(Begin, Step, Count, Table)      build_head_prefix/0;
%                         | none: the prefix sums of the heads   head_prefix
%   av_head_prefix_valid  valid(Gen, Floor) | none: while the    build_head_prefix/0,
%                         head sums hold                         head_prefix_collected/2;
%                                                                head_prefix
%
% Gen is a last_modified_generation of the facts the value was made of; a
% kept value holds only while its time and generations match, so it needs no
% reset. The others are set back to none by group: at the end of a pass
% over the grid (pass, with_move_sums/2), when the head sums are rebuilt
% (head_prefix, build_head_prefix/0), both with reset_caches/1, and at the
% end of every step's camera scoring (scoring, evaluate_cameras/2, which
% names its two keys itself to keep the step's cost).

%! cache_key(?Key, ?Reset) is nondet.
%
%  Key is a cache of the rule base; Reset is the reset_caches/1 group that
%  sets it back to none, or kept.
cache_key(av_run_start, kept).
cache_key(av_scoring_activities, scoring).
cache_key(av_scoring_heads, scoring).
cache_key(av_step_activities, kept).
cache_key(av_speaking_table, kept).
cache_key(av_speaking_pinned, pass).
cache_key(av_move_sums, pass).
cache_key(av_pass_rule_cameras, pass).
cache_key(av_person_rules, pass).
cache_key(av_window_sums, kept).
cache_key(av_head_means, kept).
cache_key(av_head_prefix, head_prefix).
cache_key(av_head_prefix_valid, head_prefix).

%! reset_caches(+Reset) is det.
%
%  Sets every cache of the group Reset to none.
reset_caches(Reset) :-
	forall(cache_key(Key, Reset), nb_setval(Key, none)).
