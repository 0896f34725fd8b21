/*
 * Turns one host call into a status: a zero `render` succeeds undrawn, an undecodable record
 * fails, otherwise the core's answer is returned.
 */
#include "interface/exports.h"
#include "interface/status.h"
#include "plugin/decode_params.h"
#include "render/transition.h"

extern "C" int32_t DS_CALL lmDLLApplyEffect(int32_t render, const void* params,
                                            uint32_t hostContext) {
  if (render == 0) return ds::StatusSuccess;
  ds::TransitionCall call;
  if (!ds::decodeRecordCall(params, hostContext, &call)) return ds::StatusFailure;
  return ds::renderTransition(call);
}
