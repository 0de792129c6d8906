#pragma once
// Turns member functions of a DSP class into the plain functions the host and the event queue
// call. Each glue function is generated per member, so the host calls the member with no dispatch
// and no virtual call in between.

#include <cstdint>

#include "vorlanx/process_record.h"

namespace vorlanx {

class DspModuleBase;

// A member routine of a DSP class, run on the instance that receives its delayed call. An event
// carries it in its one pointer-sized word; a pointer to member does not fit there, so the word is
// the address of the generated glue function instead.
using MemberRoutine = void (*)(DspModuleBase& instance) noexcept;

namespace detail {

template <class Member>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
  using Class = C;
};
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...) noexcept> {
  using Class = C;
};

template <auto Member>
void VORLANX_CALL processGlue(void* object, std::int32_t offset, std::int32_t count) noexcept {
  using Class = typename MemberOf<decltype(Member)>::Class;
  (static_cast<Class*>(static_cast<DspModuleBase*>(object))->*Member)(offset, count);
}

template <auto Member>
void memberGlue(DspModuleBase& instance) noexcept {
  using Class = typename MemberOf<decltype(Member)>::Class;
  (static_cast<Class&>(instance).*Member)();
}

}  // namespace detail

// processRoutine<&Class::member>: a ProcessRoutine that runs member(offset, count) on the instance.
template <auto Member>
inline constexpr ProcessRoutine processRoutine = &detail::processGlue<Member>;

// memberRoutine<&Class::member>: a MemberRoutine that runs member() on the instance.
template <auto Member>
inline constexpr MemberRoutine memberRoutine = &detail::memberGlue<Member>;

// The member routines a class accepts from delayed calls; see DspModuleBase::acceptMemberRoutines.
template <auto... Members>
inline constexpr MemberRoutine memberRoutineTable[] = {memberRoutine<Members>...};

}  // namespace vorlanx
