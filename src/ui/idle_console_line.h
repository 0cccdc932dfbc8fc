// The console line of a return to idle: "back at idle:" and what the message line shows, its
// lines joined by " / ". The operator (and a driver watching the console) sees the station
// waiting for the next driver without looking at the screen.
#pragma once

namespace ps {

class Station;

void SayBackAtIdle(Station& station);

}  // namespace ps
