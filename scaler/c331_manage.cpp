#include "c331_manage.h"

c331_manage* c331_manage::p_c331_manage = nullptr;

c331_manage::c331_manage() = default;

c331_manage* c331_manage::pInstance() {
    if (!p_c331_manage) p_c331_manage = new c331_manage();
    return p_c331_manage;
}
