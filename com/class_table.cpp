/*
 * Holds the constant tables that describe the six classes to COM and hands out read-only views of
 * them. The tables build on one another: parameter arrays are referenced by member entries, member
 * arrays by the class entries, and each reference is a span into static storage, so nothing is
 * copied or allocated. The identifiers are parsed during compilation. At run time a caller lists
 * the classes, looks one up by name or reads the library's identity, and Guid::str turns an
 * identifier back into text.
 */
#include "class_table.hpp"

#include <cstdio>

#include "corvane/create.hpp"

namespace corvane::com {
namespace {

using K = MemberKind;
using T = TypeCode;

// Being consteval, this runs during compilation, so an identifier with a wrong length, hyphen or
// digit stops the build.
consteval Guid G(std::string_view text) { return Guid::parse(text); }

// Parameter lists shared by several members.
constexpr ParamInfo kNone[1] = {{"", T::None, false}};
// An empty parameter list. C++ has no zero-length arrays, so the span covers 0 elements of a
// one-element dummy whose contents are not part of the list.
constexpr std::span<const ParamInfo> none{kNone, 0};
// The next two lists have the same type and passing mode and differ in the parameter's name, which
// is itself part of the described interface, so they cannot be merged.
constexpr ParamInfo kVData[] = {{"vData", T::R4, false}};
constexpr ParamInfo kSngVal[] = {{"sngVal", T::R4, false}};
constexpr ParamInfo kIntVal[] = {{"intVal", T::I2, false}};
constexpr ParamInfo kBlnVal[] = {{"blnVal", T::Bool, false}};
constexpr ParamInfo kIndex[] = {{"i", T::I2, false}};
constexpr ParamInfo kFactor[] = {{"factor", T::R4, true}};
// S and Mp exist in two forms: by reference for the FindIndexFrom methods of the lists, and by
// value for the lookups of ADef and MDef. Swapping them would change the described signature.
constexpr ParamInfo kSByRef[] = {{"S", T::R4, true}};
constexpr ParamInfo kMpByRef[] = {{"Mp", T::R4, true}};
constexpr ParamInfo kSByVal[] = {{"S", T::R4, false}};
constexpr ParamInfo kMpByVal[] = {{"Mp", T::R4, false}};
constexpr ParamInfo kApnt[] = {{"apnt", T::ADat, true}};
constexpr ParamInfo kMpnt[] = {{"mpnt", T::MDat, true}};
constexpr ParamInfo kAP1[] = {{"p1", T::ADat, true}};
constexpr ParamInfo kAP1P2[] = {{"p1", T::ADat, true}, {"p2", T::ADat, true}};
constexpr ParamInfo kMP1[] = {{"p1", T::MDat, true}};
constexpr ParamInfo kMP1P2[] = {{"p1", T::MDat, true}, {"p2", T::MDat, true}};

// In each member table the slot numbers run from 0 without gaps, in row order. The Let and Get of
// one property take separate slots but share one DISPID, as Beta does with slots 1 and 2 and
// 0x68030002. In the two point tables Let comes first.
constexpr MemberInfo kADat[] = {
    {0, "Copy", K::Method, 0x60030004, kApnt, T::None},
    {1, "Beta", K::PropertyLet, 0x68030002, kVData, T::None},
    {2, "Beta", K::PropertyGet, 0x68030002, none, T::R4},
    {3, "Theta", K::PropertyLet, 0x68030001, kVData, T::None},
    {4, "Theta", K::PropertyGet, 0x68030001, none, T::R4},
    {5, "S", K::PropertyLet, 0x68030000, kVData, T::None},
    {6, "S", K::PropertyGet, 0x68030000, none, T::R4},
    {7, "Plus2", K::Method, 0x60030005, kAP1P2, T::None},
    {8, "Minus", K::Method, 0x60030006, kAP1, T::None},
    {9, "Minus2", K::Method, 0x60030007, kAP1P2, T::None},
    {10, "Div2", K::Method, 0x60030008, kAP1P2, T::Variant},
    {11, "Plus", K::Method, 0x60030009, kAP1, T::None},
    {12, "Plusf", K::Method, 0x6003000a, kFactor, T::None},
    {13, "Mult", K::Method, 0x6003000b, kAP1, T::None},
    {14, "Div", K::Method, 0x6003000c, kAP1, T::None},
    {15, "Multf", K::Method, 0x6003000d, kFactor, T::None},
    {16, "Divf", K::Method, 0x6003000e, kFactor, T::None},
};

// The method DISPIDs skip 0x60030007 after Copy, which matches the private_after entry for MDat in
// kClasses. Div gives a Variant here, while ADat's Div has no result.
constexpr MemberInfo kMDat[] = {
    {0, "Copy", K::Method, 0x60030006, kMpnt, T::None},
    {1, "Z", K::PropertyLet, 0x68030004, kVData, T::None},
    {2, "Z", K::PropertyGet, 0x68030004, none, T::R4},
    {3, "R", K::PropertyLet, 0x68030003, kVData, T::None},
    {4, "R", K::PropertyGet, 0x68030003, none, T::R4},
    {5, "Mp", K::PropertyLet, 0x68030002, kVData, T::None},
    {6, "Mp", K::PropertyGet, 0x68030002, none, T::R4},
    {7, "M", K::PropertyLet, 0x68030001, kVData, T::None},
    {8, "M", K::PropertyGet, 0x68030001, none, T::R4},
    {9, "S", K::PropertyLet, 0x68030000, kVData, T::None},
    {10, "S", K::PropertyGet, 0x68030000, none, T::R4},
    {11, "Dist", K::Method, 0x60030008, kMpnt, T::R4},
    {12, "Plus2", K::Method, 0x60030009, kMP1P2, T::None},
    {13, "Minus", K::Method, 0x6003000a, kMP1, T::None},
    {14, "Minus2", K::Method, 0x6003000b, kMP1P2, T::None},
    {15, "Div", K::Method, 0x6003000c, kMP1, T::Variant},
    {16, "Div2", K::Method, 0x6003000d, kMP1P2, T::Variant},
    {17, "Plus", K::Method, 0x6003000e, kMP1, T::None},
    {18, "Plusf", K::Method, 0x6003000f, kFactor, T::None},
    {19, "Mult", K::Method, 0x60030010, kMP1, T::None},
    {20, "Multf", K::Method, 0x60030011, kFactor, T::None},
    {21, "Divf", K::Method, 0x60030012, kFactor, T::None},
};

// In the list and definition tables Get comes before Let, the reverse of the point tables. Count
// has a Get alone and so takes a single slot.
constexpr MemberInfo kADatArr[] = {
    {0, "Dirty", K::PropertyGet, 0x68030001, none, T::Bool},
    {1, "Dirty", K::PropertyLet, 0x68030001, kBlnVal, T::None},
    {2, "Count", K::PropertyGet, 0x68030000, none, T::I2},
    {3, "ItemAt", K::Method, 0x60030004, kIndex, T::ADat},
    {4, "Add", K::Method, 0x60030005, kApnt, T::None},
    {5, "Setup", K::Method, 0x60030006, none, T::None},
    {6, "FindIndexFromS", K::Method, 0x60030007, kSByRef, T::I2},
    {7, "Clear", K::Method, 0x60030008, none, T::None},
};

// FindIndexFromMp sits before Clear, so Clear has slot 8 and DISPID 0x60030009 here but slot 7 and
// 0x60030008 in ADatArr. The two tables are not interchangeable.
constexpr MemberInfo kMDatArr[] = {
    {0, "Dirty", K::PropertyGet, 0x68030001, none, T::Bool},
    {1, "Dirty", K::PropertyLet, 0x68030001, kBlnVal, T::None},
    {2, "Count", K::PropertyGet, 0x68030000, none, T::I2},
    {3, "ItemAt", K::Method, 0x60030004, kIndex, T::MDat},
    {4, "Add", K::Method, 0x60030005, kMpnt, T::None},
    {5, "Setup", K::Method, 0x60030006, none, T::None},
    {6, "FindIndexFromS", K::Method, 0x60030007, kSByRef, T::I2},
    {7, "FindIndexFromMp", K::Method, 0x60030008, kMpByRef, T::I2},
    {8, "Clear", K::Method, 0x60030009, none, T::None},
};

// 0x6003000b is left out after Setup, in line with private_after being "Setup" for ADef.
constexpr MemberInfo kADef[] = {
    {0, "Count", K::PropertyGet, 0x68030004, none, T::I2},
    {1, "ItemAt", K::Method, 0x60030007, kIndex, T::ADat},
    {2, "IntItemAt", K::Method, 0x60030008, kIndex, T::ADat},
    {3, "Add", K::Method, 0x60030009, kApnt, T::None},
    {4, "Setup", K::Method, 0x6003000a, none, T::None},
    {5, "InterpS", K::Method, 0x6003000c, kSByVal, T::ADat},
    {6, "LETheta", K::PropertyGet, 0x68030003, none, T::R4},
    {7, "LETheta", K::PropertyLet, 0x68030003, kSngVal, T::None},
    {8, "ComputeTheta", K::Method, 0x6003000d, none, T::None},
    {9, "ComputeBeta", K::Method, 0x6003000e, none, T::None},
    {10, "Dirty", K::PropertyGet, 0x68030002, none, T::Bool},
    {11, "Dirty", K::PropertyLet, 0x68030002, kBlnVal, T::None},
    {12, "IPoints", K::PropertyGet, 0x68030001, none, T::I2},
    {13, "IPoints", K::PropertyLet, 0x68030001, kIntVal, T::None},
    {14, "MaxMp", K::PropertyGet, 0x68030000, none, T::R4},
    {15, "MaxMp", K::PropertyLet, 0x68030000, kSngVal, T::None},
    {16, "MaxTheta", K::Method, 0x6003000f, none, T::R4},
};

// MaxMp is a method without a Let here, whereas ADef has it as a property with both. The gap at
// 0x60030009 again follows Setup.
constexpr MemberInfo kMDef[] = {
    {0, "Count", K::PropertyGet, 0x68030002, none, T::I2},
    {1, "ItemAt", K::Method, 0x60030005, kIndex, T::MDat},
    {2, "IntItemAt", K::Method, 0x60030006, kIndex, T::MDat},
    {3, "Add", K::Method, 0x60030007, kMpnt, T::None},
    {4, "Setup", K::Method, 0x60030008, none, T::None},
    {5, "InterpS", K::Method, 0x6003000a, kSByVal, T::MDat},
    {6, "FindSFromMp", K::Method, 0x6003000b, kMpByVal, T::R4},
    {7, "InterpMp", K::Method, 0x6003000c, kMpByVal, T::MDat},
    {8, "MaxMp", K::Method, 0x6003000d, none, T::R4},
    {9, "Dirty", K::PropertyGet, 0x68030001, none, T::Bool},
    {10, "Dirty", K::PropertyLet, 0x68030001, kBlnVal, T::None},
    {11, "IPoints", K::PropertyGet, 0x68030000, none, T::I2},
    {12, "IPoints", K::PropertyLet, 0x68030000, kIntVal, T::None},
};

// Shared by the ADat and MDat entries; the other four classes have an empty description.
constexpr std::string_view kPointDescription = "Meanline Data point class";

// The fields are filled by position, so their order must follow ClassInfo. The two flags are
// has_initialize and then has_terminate: the point classes have only the first hook, the lists and
// definitions both. The row order is the one that classes() promises.
constexpr ClassInfo kClasses[] = {
    {"ADat", G("170FBA09-8259-4AA9-9748-7C6C7C674FB2"), "_ADat",
     G("D227BBC9-7C36-436D-91B8-2C3A3C4B97C4"), "CorvaneCommon121.ADat", true, false, "",
     kPointDescription, "_IID_ADAT", kADat},
    {"ADatArr", G("A8D9F6AA-BB55-425F-B54C-A0527C78D492"), "_ADatArr",
     G("66FA647E-71B8-4BD6-9BEC-4F95993B5BE6"), "CorvaneCommon121.ADatArr", true, true, "", "",
     "_IID_ADATARR", kADatArr},
    {"ADef", G("7CC290A3-CF8D-45DB-8946-24805AD697CD"), "_ADef",
     G("FD8ACB81-07E5-4312-961D-4C19D968ECAE"), "CorvaneCommon121.ADef", true, true, "Setup", "",
     "_IID_ADEF", kADef},
    {"MDat", G("AE812501-76FC-49FB-B0CD-4EA17A60770A"), "_MDat",
     G("DC6D7B32-8FF5-4D30-B62E-C77F0D11AAA9"), "CorvaneCommon121.MDat", true, false, "Copy",
     kPointDescription, "_IID_MDAT", kMDat},
    {"MDatArr", G("DF024802-115A-49ED-B9D4-799C8E550AF9"), "_MDatArr",
     G("849EB460-FD9B-4313-8D3C-071A9342F724"), "CorvaneCommon121.MDatArr", true, true, "", "",
     "_IID_MDATARR", kMDatArr},
    {"MDef", G("7AC81FC0-55A6-4551-8F9B-BDBE2C77C065"), "_MDef",
     G("82FE67D2-F256-4D1A-A9C1-A9DE41220D2D"), "CorvaneCommon121.MDef", true, true, "Setup", "",
     "_IID_MDEF", kMDef},
};

// Also filled by position: after the library identifier come version 2.0, the registered locale 0
// and the header locale 1033, then the imported library with its own version 2.0. The two locales
// differ, so they must not be swapped.
constexpr TypeLibInfo kTypeLib = {
    "CorvaneCommon121",
    "Corvane common classes v121",
    G("20346F62-598F-41B0-A1D1-FA42F7049CA6"),
    2,
    0,
    0,
    1033,
    G("00020430-0000-0000-C000-000000000046"),
    2,
    0,
};

}  // namespace

std::string Guid::str() const {
  // 32 hex digits, 4 hyphens and the terminating null make 37 characters.
  char buf[37];
  // The padded widths keep leading zeros, so the text has a fixed length and Guid::parse would
  // accept it. data1 is cast because %X expects an unsigned int, while the narrower fields are
  // promoted when passed.
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(data1), data2, data3, data4[0], data4[1], data4[2], data4[3],
                data4[4], data4[5], data4[6], data4[7]);
  return buf;
}

// The span refers to static storage and stays valid for the whole run.
std::span<const ClassInfo> classes() noexcept { return kClasses; }

const ClassInfo* find_class(std::string_view name) noexcept {
  // class_named reduces the caller's spelling to a class name, so the loop can compare exactly. An
  // empty result means that no class matches and gives null.
  const std::string_view wanted = class_named(name);
  if (wanted.empty()) return nullptr;
  for (const ClassInfo& c : kClasses)
    if (c.name == wanted) return &c;
  // Reached when class_named returns a name that has no row in kClasses.
  return nullptr;
}

const TypeLibInfo& type_library() noexcept { return kTypeLib; }

}  // namespace corvane::com
