// Reads its input as the text of a design file. A design the layer refuses must say so with
// InputError; one it accepts is built into a blade at a few points per side, its source
// form must read back to the same source form, and its text edited in place (the design with
// one number changed, as Save writes it) must read back to that design. Anything else (a crash,
// another exception, a sanitizer report, a hang) is a finding. Work is kept small: designs that ask
// for more than a handful of spans or resampling points are read and checked but not built.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvane/design.hpp"

using namespace corvane::design;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    BladeDesign d = parse_design(text, "fuzz.toml", "");
    if (d.spans.size() > 12 || (d.ipoints && *d.ipoints > 1000) ||
        (d.channel && d.channel->samples > 200))
      return 0;
    const std::string source = design_source(d);
    if (design_source(parse_design(source, "fuzz.toml", "")) != source) {
      std::fprintf(stderr, "the source form does not read back to itself:\n%s\n", source.c_str());
      std::abort();
    }
    // The first number of the design changed and written into its own text.
    Value data = design_value(d);
    for (Value* v = &data; v;) {
      if (v->type == Value::Type::Number || v->type == Value::Type::Integer) {
        *v = Value::of((v->type == Value::Type::Number ? v->number : double(v->integer)) + 1);
        break;
      }
      v = v->items.empty() ? nullptr : &v->items.front();
    }
    try {
      const BladeDesign changed = parse_design(data, "fuzz.toml", "");
      const std::string edited = edited_source(std::string(text), changed, "");
      if (design_source(parse_design(edited, "fuzz.toml", "")) != design_source(changed)) {
        std::fprintf(stderr, "the edited text does not read back to the design:\n%s\n",
                     edited.c_str());
        std::abort();
      }
    } catch (const InputError&) {
    }
    const Blade blade(std::move(d), 8);
    (void)blade.sections(0);
    (void)summary_text(blade);
  } catch (const InputError&) {
  }
  return 0;
}
