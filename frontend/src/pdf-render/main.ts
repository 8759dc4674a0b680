import { renderDocument } from "./render";

void renderDocument();
