// Placeholder so that the subsystem library exists before its first source.
namespace silvix {}
