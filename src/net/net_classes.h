// Registers the network classes that scripts create by ProgID.
#pragma once

namespace net {

// "Velmar.Socket" and "Velmar.Smtp".
void RegisterNetClasses();

// "Velmar.JobServer" and "Velmar.TcpServer": registered once workers can
// load their components (the job handler loader of job_handler.h is set),
// since without one a worker runs every job as a no-op.
void RegisterServerClasses();

}  // namespace net
