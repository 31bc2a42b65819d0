#include "DbCommand.h"
