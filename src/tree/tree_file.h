// Saved trees: a tree and the attributes it tests, as a JSON document that
// the console program and the Python package both write and read.
//
//   {"format": "silvix tree", "version": 1,
//    "attributes": [{"name": "size", "type": "real"},
//                   {"name": "colour", "type": "nominal", "values": ["red", "blue"]},
//                   {"name": "wet", "type": "boolean"}, ... the class last],
//    "tree": NODE}
//
// A NODE holds "majority_class", "class_weight" (one per class),
// "total_weight", "sample_class_count" (one per class), "sample_count" and,
// for an internal node, "split", "branch_fraction" and "children" (one per
// branch). A split is {"kind": "nominal", "attribute": i},
// {"kind": "real", "attribute": i, "threshold": t},
// {"kind": "value", "attribute": i, "value": v} or
// {"kind": "m_of_n", "m": m, "conditions": [{"attribute": i, "value": v} or
// {"attribute": i, "threshold": t, "greater": false}, ...]}. Attributes are
// referred to by their index; members the reader does not know are ignored.
// Reals are written in the shortest form that reads back to the same 32-bit
// value, so a saved tree classifies exactly as the tree it was saved from; the
// threshold of an attribute with a real_offset is written as the user's
// number, real_offset + threshold, in double.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/model.h"
#include "tree/json.h"
#include "tree/model.h"

namespace silvix {

// The word an attribute's type is saved under: "nominal", "real" or
// "boolean" ("vector" for a vector class, which no tree file holds).
const char* attribute_type_name(AttributeType type);

// Sets the type and value count of `attribute` from such a word; a nominal
// attribute's value_names must be set already. False for any other word.
bool set_attribute_type(Attribute& attribute, const std::string& word);

// The most levels of nodes a tree file holds, the root the first: the values
// of a node at the last level stand within the nesting a document may have
// (kJsonNestingLimit). Writer and reader hold every front end to it.
inline constexpr int kTreeFileLevels = (kJsonNestingLimit - 4) / 2 + 1;

// The tree and its attributes as a document (ending in a line end). A tree
// of more than kTreeFileLevels levels ends the run with a line saying so.
std::string tree_to_json(const TreeNode& root, const AttributeSet& attributes);

struct SavedTree {
  AttributeSet attributes;
  std::unique_ptr<TreeNode> root;
};

// Reads a document written by tree_to_json. Anything malformed or
// inconsistent ends the run with "<source>: <what is wrong>". `offsets`, when
// given, are the attributes' real_offset (one per attribute): thresholds are
// saved in the user's units and held relative to them.
SavedTree tree_from_json(const std::string& text, const std::string& source,
                         const std::vector<double>& offsets = {});

// Reads the file; an unreadable file ends the run as above.
SavedTree read_tree_file(const std::string& path);

// Empty when the two attribute sets agree in names, types and values (the
// class included), else what differs, e.g. "attribute 3 is colour there, size here".
std::string attribute_mismatch(const AttributeSet& saved, const AttributeSet& loaded);

}  // namespace silvix
