get attributes breast_cancer.attr
get training_examples breast_cancer.train
get validation_examples breast_cancer.valid
get test_examples breast_cancer.test
get network breast_cancer
set activation_function logistic hidden
set activation_function linear output
set classification_function threshold_zero
classify_using_network
set tree_size_limit 10
set tuning validation
silvix progress.tsv
print_tree
test_fidelity
test_correctness
draw_tree tree.dot
quit
