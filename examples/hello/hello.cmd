echo silvix command language example
show tree_size_limit
set tree_size_limit 50
set beam_width 4
set split_method gain_ratio
echo tree size limit $tree_size_limit and significance level $mofn_level
set stop_z 1.96
show stop_z
quit
