#pragma once

/// The whole public interface of the corvane component.
#include "corvane/adat.hpp"
#include "corvane/adatarr.hpp"
#include "corvane/adef.hpp"
#include "corvane/create.hpp"
#include "corvane/error.hpp"
#include "corvane/mdat.hpp"
#include "corvane/mdatarr.hpp"
#include "corvane/mdef.hpp"
#include "corvane/object.hpp"
#include "corvane/ref.hpp"
#include "corvane/resampling.hpp"
#include "corvane/text.hpp"
#include "corvane/types.hpp"
