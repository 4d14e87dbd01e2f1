/*
 * Defines the single shared sign-in record, which starts signed out with zero credits.
 */
#include "model/game_login.h"

TLoggedIn LoggedIn;
