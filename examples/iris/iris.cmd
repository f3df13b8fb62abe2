get attributes iris.attr
get training_examples iris.train
get validation_examples iris.valid
get test_examples iris.test
get network iris
set activation_function tanh hidden
set activation_function linear output
set classification_function one_of_N
classify_using_network
set tree_size_limit 8
set tuning validation
silvix progress.tsv
print_tree
test_fidelity
test_correctness
draw_tree tree.dot
quit
