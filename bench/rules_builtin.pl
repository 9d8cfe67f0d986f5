% Loads the rule files the way the program loads its built-in text: joined in
% the fixed order, cut into clauses at every lowercase letter that starts a
% line, and each clause asserted, so every predicate is dynamic, with the
% arithmetic compiled into the clauses (the optimise flag) as the program does.

rules_builtin_files([import, persons, cameras, virtual_cameras, states,
                     output, evaluation]).

load_builtin_rules(Dir) :-
    rules_builtin_files(Names),
    findall(Text,
            ( member(Name, Names),
              format(atom(File), '~w/~w.pl', [Dir, Name]),
              exists_file(File),
              read_file_to_string(File, Text, [])
            ),
            Texts),
    atomic_list_concat(Texts, '\n', Joined),
    string_codes(Joined, Codes),
    split_clauses(Codes, Clauses),
    set_prolog_flag(optimise, true),
    forall(member(Clause, Clauses), assert_clause_text(Clause)),
    set_prolog_flag(optimise, false).

assert_clause_text(Codes) :-
    string_codes(Text, Codes),
    (   catch(term_string(Term, Text), Error, true),
        var(Error)
    ->  assertz(Term)
    ;   print_message(error, format("clause does not parse: ~s", [Codes])),
        throw(error(syntax_error(builtin_clause), Text))
    ).

% Drops what precedes the first lowercase letter, then cuts before every
% lowercase letter that follows a line feed.
split_clauses(Codes, Clauses) :-
    drop_to_lower(Codes, Rest),
    (   Rest == []
    ->  Clauses = []
    ;   take_clause(Rest, Clause, After),
        Clauses = [Clause|More],
        split_more(After, More)
    ).

split_more([], []) :- !.
split_more(Codes, [Clause|More]) :-
    take_clause(Codes, Clause, After),
    split_more(After, More).

drop_to_lower([], []).
drop_to_lower([C|Cs], Rest) :-
    (   between(0'a, 0'z, C)
    ->  Rest = [C|Cs]
    ;   drop_to_lower(Cs, Rest)
    ).

% The clause starts with a lowercase letter and runs to the next line start
% that is a lowercase letter.
take_clause([C|Cs], [C|Clause], After) :-
    take_body(Cs, Clause, After).

take_body([], [], []).
take_body([0'\n, C|Cs], [0'\n], [C|Cs]) :-
    between(0'a, 0'z, C),
    !.
take_body([C|Cs], [C|Clause], After) :-
    take_body(Cs, Clause, After).
