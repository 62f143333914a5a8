// A read through a null pointer faults natively; WebAssembly has memory at
// address 0 and would read on. The model readers are compiled with null
// checks (web/web_libs.sh) whose handlers are these: the import worker
// then ends as the native child ends on the fault (import_worker.js says
// "Segmentation fault").
#include <emscripten.h>

EM_JS(void, JsNullAccess, (), { throw new Error("segmentation fault: a null pointer was followed"); });

extern "C" {

// Clang's names for a failed check of -fsanitize=null (a null pointer where
// an object was expected); the first when the check does not recover.
[[noreturn]] void __ubsan_handle_type_mismatch_v1_abort(void*, void*) {
    JsNullAccess();
    __builtin_unreachable();
}
void __ubsan_handle_type_mismatch_v1(void*, void*) { JsNullAccess(); }

}  // extern "C"
