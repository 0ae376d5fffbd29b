#pragma once

// The object behind a registration handle: its system and its machine, run by a worker thread of
// its own from construction on.
#include "orvcl/sf/service.h"
#include "prlsdk/st_reg/st_reg_fsm.h"

namespace st_reg {

class service : public orvcl::sf::basic_service<system, fsm::state_idle> {
public:
    explicit service(const tag_st_reg_create_info& info);
    ~service() override;


private:
    const tag_st_reg_create_info info_;
};

} // namespace st_reg
