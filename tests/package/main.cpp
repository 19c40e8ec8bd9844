// Walks the typical request through the installed package, and, where the design layer (and
// the CAD export) came with it, builds a blade from a design and writes its solid.
#include <corvane/corvane.hpp>
#include <cstdio>
#ifdef CORVANE_CONSUMER_DESIGN
#include <corvane/design.hpp>
#endif
#ifdef CORVANE_HAS_CAD
#include <corvane/cad.hpp>
#endif

int main() {
  using namespace corvane;
  auto meanline = ref_cast<MDef>(create("CorvaneCommon121.MDef"));
  for (Single z : {0.0f, 3.0f}) {
    auto p = create<MDat>();
    p->Z(z);
    p->R(1 + z * 4 / 3);
    meanline->Add(p);
  }
  auto angles = create<ADef>();
  for (Single s : {0.0f, 1.0f}) {
    auto a = create<ADat>();
    a->S(s);
    a->Beta(0.5f);
    angles->Add(a);
  }
  angles->MaxMp(meanline->MaxMp());
  angles->ComputeTheta();
  std::printf("MaxMp %.6f MaxTheta %.6f\n", meanline->MaxMp(), angles->MaxTheta());
  if (!(angles->MaxTheta() > 1.0f)) return 1;
#ifdef CORVANE_CONSUMER_DESIGN
  const design::Blade blade(
      design::parse_design("[blade]\ncount = 12\n[channel]\n"
                           "hub = { Z = [0, 50], R = [100, 100] }\n"
                           "shroud = { Z = [0, 50], R = [150, 150] }\n"
                           "leading_edge = { hub_z = 5, shroud_z = 5 }\n"
                           "trailing_edge = { hub_z = 45, shroud_z = 45 }\n"
                           "[angles]\nbeta_in = 40\nbeta_out = 20\n"
                           "[thickness]\nt_max = 3\ns_max = 0.4\nle_radius = 0.3\n"
                           "te_thickness = 0.5\n",
                           "consumer.toml", ""),
      30);
  std::printf("%zu spans\n", blade.given().size());
  if (blade.given().size() != 5) return 1;
#ifdef CORVANE_HAS_CAD
  cad::ExportOptions options;
  options.step = true;
  const auto files = cad::cad_files(blade, options);
  std::printf("%s: %zu bytes\n", files.at(0).name.c_str(), files.at(0).content.size());
  if (files.at(0).content.rfind("ISO-10303-21;", 0) != 0) return 1;
#endif
#endif
  return 0;
}
