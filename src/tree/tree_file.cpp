/*
 * Writes a tree with its attributes as a JSON document and rebuilds both from one. Writing
 * measures the depth first, then appends attributes and nodes to one string recursively. Reading
 * goes through Reader, whose attribute set has to be filled, and given its offsets, before any
 * node is read, because the nodes are checked against it. Each failed check ends in a fatal error
 * that names the source and the place in the tree. Thresholds are stored in the user's units, so
 * an attribute's offset is added on the way out and taken off on the way in. attribute_mismatch
 * compares a saved set with a loaded one.
 */
#include "tree/tree_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "tree/json.h"
#include "tree/user_units.h"

namespace silvix {

const char* attribute_type_name(AttributeType type) {
  switch (type) {
    case ATTR_NOMINAL:
      return "nominal";
    case ATTR_REAL:
      return "real";
    case ATTR_BOOLEAN:
      return "boolean";
    case ATTR_VECTOR:
      break;
  }
  // Reached for a vector, and for a value outside the enumeration, so each call returns a name.
  return "vector";
}

// Sets the type together with the value count that belongs to it. For a nominal attribute
// value_names must already be filled, as the count is taken from there. An unknown word, "vector"
// included, returns false and leaves the attribute as it was.
bool set_attribute_type(Attribute& attribute, const std::string& word) {
  if (word == "nominal") {
    attribute.type = ATTR_NOMINAL;
    attribute.value_count = static_cast<int32_t>(attribute.value_names.size());
  } else if (word == "real") {
    attribute.type = ATTR_REAL;
    attribute.value_count = 1;
  } else if (word == "boolean") {
    attribute.type = ATTR_BOOLEAN;
    attribute.value_count = 2;
  } else {
    return false;
  }
  return true;
}

namespace {

std::string real_list(const std::vector<float>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + json_real(values[i]);
  return out + "]";
}

// A threshold as saved: in the user's units, and in single precision when
// the attribute keeps the user's numbers as they are.
std::string json_threshold(const Attribute& attribute, float threshold) {
  if (attribute.real_offset == 0.0) return json_real(threshold);
  const double value = user_threshold(attribute, threshold);
  std::string text;
  // Takes the fewest digits, from 9 up, that parse back to the same double, so no precision is
  // lost and short numbers stay short. A value of 1000.5 passes at 9 digits; 17 digits are enough
  // for every double, so the loop's last try always yields an exact text.
  for (int digits = 9; digits <= 17; ++digits) {
    text = format_message("%.*g", digits, value);
    if (std::strtod(text.c_str(), nullptr) == value) break;
  }
  return text;
}

// Writes only what the reader cannot work out for itself: branch_count, is_boolean and the type of
// each condition are left out and derived again from the attributes. A condition is marked as real
// by having a "threshold", otherwise it has a "value".
std::string split_json(const Split& split, const AttributeSet& attributes) {
  switch (split.kind) {
    case SPLIT_NOMINAL:
      // No operand is needed, as each value of the attribute has its own branch.
      return "{\"kind\": \"nominal\", \"attribute\": " + std::to_string(split.attribute) + "}";
    case SPLIT_REAL:
      return "{\"kind\": \"real\", \"attribute\": " + std::to_string(split.attribute) +
             ", \"threshold\": " + json_threshold(attributes.attributes[split.attribute], split.threshold) + "}";
    case SPLIT_VALUE:
      return "{\"kind\": \"value\", \"attribute\": " + std::to_string(split.attribute) +
             ", \"value\": " + std::to_string(split.value) + "}";
    case SPLIT_M_OF_N: {
      std::string out = "{\"kind\": \"m_of_n\", \"m\": " + std::to_string(split.m) + ", \"conditions\": [";
      for (size_t i = 0; i < split.conditions.size(); ++i) {
        const MofNCondition& c = split.conditions[i];
        out += i ? ", " : "";
        out += "{\"attribute\": " + std::to_string(c.attribute);
        if (c.kind == ATTR_REAL) {
          out += ", \"threshold\": " + json_threshold(attributes.attributes[c.attribute], c.threshold) +
                 ", \"greater\": " + (c.greater ? "true" : "false");
        } else {
          out += ", \"value\": " + std::to_string(c.value);
        }
        out += "}";
      }
      return out + "]}";
    }
  }
  fatal_error(kSystemErrorTitle, "bad split type in tree_to_json");
}

// Appends the node to `out` and recurses, one call per level, which is why tree_to_json limits the
// depth beforehand. A node written without "split" is read back as a leaf. The expansion order is
// not written.
void node_json(std::string& out, const TreeNode& node, const AttributeSet& attributes, int depth) {
  // Two spaces per level plus two: 2 at the root, 4 for its children.
  const std::string indent(static_cast<size_t>(depth) * 2 + 2, ' ');
  out += "{\"majority_class\": " + std::to_string(node.majority_class) +
         ", \"class_weight\": " + real_list(node.class_weight) + ", \"total_weight\": " +
         json_real(node.total_weight) + ", \"sample_class_count\": " + real_list(node.sample_class_count) +
         ", \"sample_count\": " + json_real(node.sample_count);
  if (!node.is_leaf && node.split) {
    out += ",\n" + indent + "\"split\": " + split_json(*node.split, attributes) +
           ", \"branch_fraction\": " + real_list(node.branch_fraction) + ",\n" + indent + "\"children\": [";
    for (size_t i = 0; i < node.children.size(); ++i) {
      out += i ? ",\n" + indent + "  " : "\n" + indent + "  ";
      node_json(out, *node.children[i], attributes, depth + 1);
    }
    out += "]";
  }
  out += "}";
}

// Reading: every check names what is wrong; the caller adds the source.
class Reader {
 public:
  explicit Reader(const std::string& source) : source_(source) {}

  // Never returns, so the checks below can go straight on to use the value they have just tested.
  [[noreturn]] void fail(const std::string& what) const { fatal_error(source_ + ": " + what); }

  // Returns the named member only if it is present and of the wanted kind; `where` is the phrase
  // that locates the object in the message, such as "child 0 of the root". The reference points
  // into the parsed document and lives no longer than it does.
  const JsonValue& member(const JsonValue& object, const char* name, JsonValue::Kind kind,
                          const std::string& where) const {
    const JsonValue* value = object.find(name);
    if (value == nullptr) fail(where + " has no \"" + name + "\"");
    if (value->kind != kind) fail("\"" + std::string(name) + "\" of " + where + " has the wrong type");
    return *value;
  }

  float real(const JsonValue& object, const char* name, const std::string& where) const {
    const double value = member(object, name, JsonValue::NUMBER, where).number;
    // The limit lies just under the largest float, so the narrowing below cannot overflow;
    // infinities and NaN are refused first.
    if (!std::isfinite(value) || std::fabs(value) > 3.4e38) fail("\"" + std::string(name) + "\" of " + where + " is out of range");
    return static_cast<float>(value);
  }

  // A saved threshold, in the user's units, as the attribute holds it.
  float threshold(const JsonValue& object, int32_t attribute, const std::string& where) const {
    // Uses the attribute's offset, so set_offsets must have run before any split is read. The
    // index must already have been checked, as it is used here directly.
    const double offset = set_.attributes[static_cast<size_t>(attribute)].real_offset;
    if (offset == 0.0) return real(object, "threshold", where);
    // The subtraction is done in double precision and only the difference is narrowed. With an
    // offset of 1000000000, a saved 1000000000.5 becomes 0.5, whereas a float of that size steps
    // by 64 and would lose the fraction. The range check likewise applies to the difference.
    const double value = member(object, "threshold", JsonValue::NUMBER, where).number - offset;
    if (!std::isfinite(value) || std::fabs(value) > 3.4e38) {
      fail("\"threshold\" of " + where + " is out of range");
    }
    return static_cast<float>(value);
  }

  int32_t integer(const JsonValue& object, const char* name, const std::string& where, int32_t low,
                  int32_t high) const {
    const double value = member(object, name, JsonValue::NUMBER, where).number;
    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well. A value such as 2.5 fails the second part. Past this check the cast to int32_t is
    // exact.
    if (!(value >= low && value <= high) || value != std::floor(value)) {
      fail("\"" + std::string(name) + "\" of " + where + " must be a whole number from " + std::to_string(low) +
           " to " + std::to_string(high));
    }
    return static_cast<int32_t>(value);
  }

  // Reads a list of exactly `size` finite numbers, so later code can index it by class or branch
  // without checking again. With `non_negative` a number below 0 is refused too.
  std::vector<float> reals(const JsonValue& object, const char* name, const std::string& where, size_t size,
                           bool non_negative) const {
    const JsonValue& list = member(object, name, JsonValue::ARRAY, where);
    if (list.items().size() != size) {
      fail("\"" + std::string(name) + "\" of " + where + " must hold " + std::to_string(size) + " numbers");
    }
    std::vector<float> values;
    for (const JsonValue& item : list.items()) {
      if (item.kind != JsonValue::NUMBER || !std::isfinite(item.number) || std::fabs(item.number) > 3.4e38 ||
          (non_negative && item.number < 0)) {
        fail("\"" + std::string(name) + "\" of " + where + " holds a bad number");
      }
      values.push_back(static_cast<float>(item.number));
    }
    return values;
  }

  // Fills the attribute set in document order; that order gives the indices which splits refer to,
  // and the last attribute is the class. Needs at least two entries, the class and one attribute
  // to test.
  void read_attributes(const JsonValue& list) {
    AttributeSet& set = set_;
    if (list.items().size() < 2) fail("a tree needs at least one attribute besides the class");
    if (list.items().size() > 1000000) fail("too many attributes");
    for (size_t i = 0; i < list.items().size(); ++i) {
      const JsonValue& item = list.items()[i];
      // Messages count attributes from 1, while the indices in the file start at 0.
      const std::string where = "attribute " + std::to_string(i + 1);
      if (item.kind != JsonValue::OBJECT) fail(where + " is not an object");
      Attribute attribute;
      attribute.name = member(item, "name", JsonValue::STRING, where).text();
      if (attribute.name.empty()) fail(where + " has an empty name");
      const std::string type(member(item, "type", JsonValue::STRING, where).text());
      if (type == "nominal") {
        // The names are read before set_attribute_type is called, since it counts them.
        for (const JsonValue& value : member(item, "values", JsonValue::ARRAY, where).items()) {
          if (value.kind != JsonValue::STRING) fail("the values of " + where + " must be strings");
          attribute.value_names.emplace_back(value.text());
        }
        if (attribute.value_names.empty()) fail(where + " has no values");
      }
      if (!set_attribute_type(attribute, type)) fail(where + " has the unknown type \"" + printable_text(type) + "\"");
      set.attributes.push_back(std::move(attribute));
    }
    set.count = static_cast<int32_t>(set.attributes.size());
    // No field in the document names the class: its position at the end decides it.
    set.class_index = set.count - 1;
    const Attribute& klass = set.attributes.back();
    if (klass.type == ATTR_REAL) fail("the class attribute " + printable_text(klass.name) + " must be nominal or boolean");
    // The sizes of all the class lists and the range of "majority_class" follow from this count: 2
    // for a boolean class, the number of names for a nominal one.
    set.class_count = klass.value_count;
  }

  // Moves the set out of the reader, so it has to be the last call: reading nodes after it would
  // check them against a set that has been given away.
  AttributeSet take_attributes() { return std::move(set_); }

  // Offsets of the real attributes, one per attribute (the class included).
  void set_offsets(const std::vector<double>& offsets) {
    // Of another count the attributes do not fit, which the caller says.
    if (offsets.size() != static_cast<size_t>(set_.count)) return;
    // An offset only has a meaning for a real attribute; the others must carry 0, which is
    // accepted and has no effect.
    for (size_t a = 0; a < offsets.size(); ++a) {
      if (offsets[a] != 0.0 && set_.attributes[a].type != ATTR_REAL) {
        fail("an offset is given to " + set_.attributes[a].name + ", which is not real");
      }
      set_.attributes[a].real_offset = offsets[a];
    }
  }

  // The attribute an index names, of one of the given kinds.
  const Attribute& tested(int32_t index, const std::string& where, bool real) const {
    // The class attribute is last, so an index from class_index upwards is refused as well as a
    // negative one.
    if (index < 0 || index >= set_.class_index) fail(where + " tests no attribute of the tree");
    const Attribute& attribute = set_.attributes[index];
    // `real` says whether the test compares with a threshold; the attribute must agree, so a
    // threshold on a nominal attribute and a value on a real one both fail.
    if ((attribute.type == ATTR_REAL) != real) {
      fail(where + " tests " + printable_text(attribute.name) + ", which is " + attribute_type_name(attribute.type));
    }
    return attribute;
  }

  // Builds one split from its object, checking each index against the attributes before it is
  // used. The branch count is set here from the kind: the number of values for a nominal test, 2
  // for the other kinds. The result becomes shared and const on return, so it must be complete by
  // then.
  SplitPtr split(const JsonValue& object, const std::string& where) const {
    std::shared_ptr<Split> result = std::make_shared<Split>();
    const std::string kind(member(object, "kind", JsonValue::STRING, where).text());
    // The attributes a test may name: all but the class, the last.
    const int32_t limit = set_.class_index - 1;
    if (kind == "nominal") {
      result->kind = SPLIT_NOMINAL;
      result->attribute = integer(object, "attribute", where, 0, limit);
      const Attribute& attribute = tested(result->attribute, where, false);
      // tested() lets any attribute that is not real pass, so a boolean has to be turned away
      // here: it is tested by a "value" split.
      if (attribute.type != ATTR_NOMINAL) fail(where + " tests " + printable_text(attribute.name) + ", which is not nominal");
      result->branch_count = attribute.value_count;
    } else if (kind == "real") {
      result->kind = SPLIT_REAL;
      result->attribute = integer(object, "attribute", where, 0, limit);
      tested(result->attribute, where, true);
      result->threshold = threshold(object, result->attribute, where);
      result->branch_count = 2;
    } else if (kind == "value") {
      result->kind = SPLIT_VALUE;
      result->attribute = integer(object, "attribute", where, 0, limit);
      const Attribute& attribute = tested(result->attribute, where, false);
      // The limits follow the attribute: 0 to 1 for a boolean, 0 to 2 for three nominal values.
      result->value = integer(object, "value", where, 0, attribute.value_count - 1);
      result->is_boolean = attribute.type == ATTR_BOOLEAN;
      result->branch_count = 2;
    } else if (kind == "m_of_n") {
      result->kind = SPLIT_M_OF_N;
      const JsonValue& conditions = member(object, "conditions", JsonValue::ARRAY, where);
      if (conditions.items().empty()) fail(where + " has no conditions");
      for (size_t i = 0; i < conditions.items().size(); ++i) {
        const JsonValue& item = conditions.items()[i];
        const std::string at = "condition " + std::to_string(i) + " of " + where;
        if (item.kind != JsonValue::OBJECT) fail(at + " is not an object");
        MofNCondition condition;
        condition.attribute = integer(item, "attribute", at, 0, limit);
        // The presence of "threshold" decides how the condition is read, and tested() then makes
        // sure the attribute is of that sort.
        const bool is_real = item.find("threshold") != nullptr;
        const Attribute& attribute = tested(condition.attribute, at, is_real);
        condition.kind = attribute.type;
        if (is_real) {
          condition.threshold = threshold(item, condition.attribute, at);
          condition.greater = member(item, "greater", JsonValue::BOOLEAN, at).boolean;
        } else {
          condition.value = integer(item, "value", at, 0, attribute.value_count - 1);
        }
        result->conditions.push_back(condition);
      }
      // Read after the conditions because their number is its upper limit: with 3 conditions, m
      // may be 1, 2 or 3.
      result->m = integer(object, "m", where, 1, static_cast<int32_t>(result->conditions.size()));
      result->branch_count = 2;
    } else {
      fail(where + " has the unknown split kind \"" + printable_text(kind) + "\"");
    }
    return result;
  }

  // Reads a node and, recursively, its children. `where` grows with each level, as in "child 1 of
  // child 0 of the root", so a message leads to the exact node. `parent` is borrowed and stays
  // valid, since each parent is held by a unique_ptr and does not move when the pointer does.
  std::unique_ptr<TreeNode> node(const JsonValue& object, const std::string& where, TreeNode* parent,
                                 int32_t branch) const {
    if (object.kind != JsonValue::OBJECT) fail(where + " is not an object");
    auto result = std::make_unique<TreeNode>();
    const size_t classes = static_cast<size_t>(set_.class_count);
    result->parent = parent;
    result->branch = branch;
    result->majority_class = integer(object, "majority_class", where, 0, set_.class_count - 1);
    result->class_weight = reals(object, "class_weight", where, classes, true);
    result->total_weight = real(object, "total_weight", where);
    result->sample_class_count = reals(object, "sample_class_count", where, classes, true);
    result->sample_count = real(object, "sample_count", where);
    // real() accepts either sign, so the two totals are checked here; the lists were checked by
    // reals().
    if (result->total_weight < 0 || result->sample_count < 0) fail(where + " has a negative weight");
    const JsonValue* split_value = object.find("split");
    // Without a "split" the node is a leaf, and any "children" or "branch_fraction" it carries are
    // not looked at.
    if (split_value == nullptr) return result;
    if (split_value->kind != JsonValue::OBJECT) fail("the split of " + where + " is not an object");
    result->is_leaf = false;
    result->split = split(*split_value, "the split of " + where);
    // The split must be read first: its branch count fixes how many fractions and children there
    // have to be.
    const size_t branches = static_cast<size_t>(result->split->branch_count);
    result->branch_fraction = reals(object, "branch_fraction", where, branches, true);
    const JsonValue& children = member(object, "children", JsonValue::ARRAY, where);
    if (children.items().size() != branches) {
      fail(where + " has " + std::to_string(children.items().size()) + " children for " + std::to_string(branches) +
           " branches");
    }
    for (size_t i = 0; i < branches; ++i) {
      // Children are appended in file order, so a child's position is its branch number, and each
      // one is told that number.
      result->children.push_back(
          node(children.items()[i], "child " + std::to_string(i) + " of " + where, result.get(), static_cast<int32_t>(i)));
    }
    return result;
  }

 private:
  std::string source_;
  // Filled by read_attributes, completed by set_offsets, consulted for every split and node, and
  // emptied by take_attributes.
  AttributeSet set_;
};

// The levels of nodes under and with `root`, counted without recursion.
int32_t tree_levels(const TreeNode& root) {
  int32_t deepest = 0;
  // An explicit stack of nodes with their levels, the root at level 1, so a very deep tree can be
  // measured before anything recurses into it. A lone leaf gives 1.
  std::vector<std::pair<const TreeNode*, int32_t>> pending = {{&root, 1}};
  while (!pending.empty()) {
    const auto [node, level] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, level);
    for (const auto& child : node->children) {
      if (child != nullptr) pending.emplace_back(child.get(), level + 1);
    }
  }
  return deepest;
}

}  // namespace

// Refuses a tree of more than kTreeFileLevels levels before any text is made. The offsets
// themselves are not stored, so whoever reads the document has to supply them again.
std::string tree_to_json(const TreeNode& root, const AttributeSet& attributes) {
  const int32_t levels = tree_levels(root);
  if (levels > kTreeFileLevels) {
    fatal_error(format_message("the tree has %d levels of nodes; a tree file holds at most %d", levels,
                               kTreeFileLevels));
  }
  std::string out = "{\"format\": \"silvix tree\", \"version\": 1,\n \"attributes\": [";
  for (int32_t i = 0; i < attributes.count; ++i) {
    const Attribute& attribute = attributes.attributes[i];
    out += i ? ",\n  " : "\n  ";
    out += "{\"name\": " + json_string(attribute.name) + ", \"type\": \"" + attribute_type_name(attribute.type) + "\"";
    if (attribute.type == ATTR_NOMINAL) {
      out += ", \"values\": [";
      for (size_t v = 0; v < attribute.value_names.size(); ++v) {
        out += (v ? ", " : "") + json_string(attribute.value_names[v]);
      }
      out += "]";
    }
    out += "}";
  }
  out += "],\n \"tree\": ";
  node_json(out, root, attributes, 0);
  return out + "}\n";
}

// Checks the outer document first, so text that is not a tree file is reported as such and not as
// a tree with missing members. The order after that is fixed: attributes, then offsets, then
// nodes. With no offsets given, thresholds are taken as they stand in the text.
SavedTree tree_from_json(const std::string& text, const std::string& source, const std::vector<double>& offsets) {
  Reader reader(source);
  // Declared outside the try block so that the values referred to below outlive it.
  JsonDocument parsed;
  try {
    parsed = parse_json(text);
  } catch (const JsonError& error) {
    reader.fail(std::string("not a tree file: ") + error.what());
  }
  const JsonValue& document = parsed.root();
  if (document.kind != JsonValue::OBJECT) reader.fail("not a tree file: the document is not an object");
  const JsonValue* format = document.find("format");
  if (format == nullptr || format->kind != JsonValue::STRING || format->text() != "silvix tree") {
    reader.fail("not a tree file: \"format\" is not \"silvix tree\"");
  }
  const JsonValue* version = document.find("version");
  if (version == nullptr || version->kind != JsonValue::NUMBER || version->number != 1) {
    reader.fail("unknown version of the tree format (this program reads version 1)");
  }
  reader.read_attributes(reader.member(document, "attributes", JsonValue::ARRAY, "the document"));
  if (!offsets.empty()) reader.set_offsets(offsets);
  const JsonValue* tree = document.find("tree");
  if (tree == nullptr) reader.fail("the document has no \"tree\"");
  SavedTree saved;
  // The root is read before the attributes are moved out, as it is checked against them. It has no
  // parent and counts as branch 0.
  saved.root = reader.node(*tree, "the root", nullptr, 0);
  saved.attributes = reader.take_attributes();
  return saved;
}

// Reads the file as raw bytes and passes it on with the path as source, so messages name the file.
// No offsets are passed, so thresholds stay as saved.
SavedTree read_tree_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A directory opens like a file but holds no document.
  std::error_code error;
  if (!file || std::filesystem::is_directory(path, error)) fatal_error(path + ": unable to open the tree file");
  try {
    // Read whole into one string of the file's size (a pipe in pieces).
    std::string text;
    // The size only serves to reserve memory; text comes from the loop below, so a wrong or
    // unknown size does no harm. On failure file_size returns the largest possible number, which
    // is why `error` is checked before reserving.
    const uintmax_t size = std::filesystem::is_regular_file(path, error) ? std::filesystem::file_size(path, error) : 0;
    if (size > 0 && !error) text.reserve(static_cast<size_t>(size));
    std::vector<char> chunk(1 << 16);
    // The last, partly filled chunk makes read() fail although bytes have arrived, so gcount()
    // keeps the loop going for it. A file of 70000 bytes gives 65536, then 4464, then 0, which
    // ends the loop.
    while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || file.gcount() > 0) {
      text.append(chunk.data(), static_cast<size_t>(file.gcount()));
    }
    if (file.bad()) fatal_error(path + ": unable to read the tree file");
    return tree_from_json(text, path);
  } catch (const std::bad_alloc&) {
    // Both exceptions mean the text or the tree was too large to hold: bad_alloc when memory runs
    // out, length_error when a string or vector would pass its maximum size.
    fatal_error(path + ": not enough memory to read the tree file");
  } catch (const std::length_error&) {
    fatal_error(path + ": not enough memory to read the tree file");
  }
}

// Returns the first difference as a phrase for a message, or an empty string when the sets agree.
// The counts are compared first, which lets the loop index both sets together. Names, types and
// the order of nominal values must all match, because splits refer to attributes and values by
// position. Offsets are not compared.
std::string attribute_mismatch(const AttributeSet& saved, const AttributeSet& loaded) {
  if (saved.count != loaded.count) {
    return "the tree has " + std::to_string(saved.count) + " attributes, the loaded attributes " +
           std::to_string(loaded.count);
  }
  for (int32_t i = 0; i < saved.count; ++i) {
    const Attribute& a = saved.attributes[i];
    const Attribute& b = loaded.attributes[i];
    const std::string where = "attribute " + std::to_string(i + 1);
    if (a.name != b.name) return where + " is " + printable_text(a.name) + " in the tree, " + printable_text(b.name) + " here";
    if (a.type != b.type) {
      return where + " (" + printable_text(a.name) + ") is " + attribute_type_name(a.type) + " in the tree, " + attribute_type_name(b.type) + " here";
    }
    if (a.type == ATTR_NOMINAL && a.value_names != b.value_names) {
      return where + " (" + printable_text(a.name) + ") has other values in the tree than here";
    }
  }
  return std::string();
}

}  // namespace silvix
