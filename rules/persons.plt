:- begin_tests(persons).
test(placeholder) :- true.
:- end_tests(persons).
